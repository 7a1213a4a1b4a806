#pragma once
// The chapter list of the current item: read from its tags when it opens (Vorbis comments of the
// CHAPTERnnn form, else ID3v2 chapter frames, else the chapters of an MP4 file), or supplied for a
// podcast episode. Chapter navigation and the chapter seek unit use it. UI thread.
#include <string>
#include <vector>

#include "platform/audio/engine.h"

struct Chapter {
  double start = 0;    // seconds from the beginning of the item
  std::wstring title;  // never empty once the list is built
};

// The current item's chapters, ordered by start; empty when it has none.
extern std::vector<Chapter> g_chapters;
// g_chapters was supplied by SetExternalChapters and the next LoadChapters leaves it in place.
extern bool g_externalChapters;

// Rebuilds g_chapters for a newly opened item from the tags of `channel` (0: no chapters).
// `localFile`, when given, is the item's path, for the chapters that only the container holds.
// A list supplied by SetExternalChapters survives exactly one call.
void LoadChapters(tb::audio::Handle channel, const std::wstring& localFile = std::wstring());

// Append the chapters found in the tags to g_chapters.
void ParseVorbisChapters(tb::audio::Handle channel);
void ParseId3Chapters(tb::audio::Handle channel);
void ParseMp4Chapters(const std::wstring& localFile);

// Replaces g_chapters with `chapters` (put in order of start); the next LoadChapters keeps them
// when the list is not empty.
void SetExternalChapters(const std::vector<Chapter>& chapters);

// Says "Chapter n: title" for the chapter at `index` of g_chapters (0-based), interrupting.
void SpeakChapter(size_t index);
