#pragma once
// The announcement queue. Any thread may speak; texts are queued under g_speechLock and spoken on
// the UI thread, where every text queued since the last turn is joined into one utterance
// ("first, second, third") so a burst of announcements is heard as one sentence instead of each
// cutting off the one before. The oldest queued text decides whether the utterance interrupts.
//
// Texts are taken only between InitSpeechQueue and ShutdownSpeechQueue and while a drain poster
// is set (the main window sets it when it is created and clears it when it is destroyed); any
// other text is dropped without notice.
#include <deque>
#include <functional>
#include <mutex>
#include <string>

struct SpeechItem {
  std::wstring text;
  bool interrupt = true;  // speech in progress is cut off before this text is spoken
};

// Queued items, oldest first; guarded by g_speechLock.
extern std::deque<SpeechItem> g_speechQueue;
// True between InitSpeechQueue and ShutdownSpeechQueue; read and changed only under g_speechLock.
extern bool g_speechEnabled;
// Exists before any code runs and is never destroyed, so a worker that speaks during shut-down
// finds the queue disabled and returns.
extern std::mutex g_speechLock;

// Asks the UI thread to call DrainSpeechQueue soon (the main window posts itself an event).
// Called under g_speechLock, once per queued text, from any thread: it must not block nor speak.
using SpeechDrainPoster = std::function<void()>;
// Sets or (with an empty function) clears the poster. Once a clearing call returns, the old poster
// is never called again.
void SetSpeechDrainPoster(SpeechDrainPoster poster);

// The producers, any thread. `text` is UTF-8 in Speak and SpeakChars (up to its NUL; a null
// pointer counts as an empty text).
void Speak(const std::string& text, bool interrupt);
void SpeakChars(const char* text, bool interrupt);
void SpeakWide(const std::wstring& text, bool interrupt);
void SpeakWideChars(const wchar_t* text, bool interrupt);
// The text of the string-table key `key` in the UI language, interrupting.
void SpeakText(const char* key);
// The same for a key that is a format with one %d, filled with `count`.
void SpeakCount(const char* key, int count);

// UI thread only.
void InitSpeechQueue();
// Speaks everything queued as one text, joined by ", ".
void DrainSpeechQueue();
// Stops speech, disables the queue, discards what it holds and closes the speech connection.
void ShutdownSpeechQueue();
