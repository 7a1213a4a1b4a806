// Announcement queue. The lock is held for the append, or for the take-out and the join, and while
// the drain request is posted, but never while speaking. Posting under the
// lock is what lets the main window clear the poster before it is destroyed: a worker can't be
// half-way through posting to a window that no longer exists.
#include "app/speech_queue.h"

#include <wx/string.h>

#include <type_traits>
#include <utility>

#include "app/text_utils.h"
#include "app/translation.h"
#include "platform/speech/speech.h"

static_assert(std::is_trivially_destructible_v<std::mutex>);
constinit std::mutex g_speechLock;

std::deque<SpeechItem> g_speechQueue;
bool g_speechEnabled = false;

namespace {

SpeechDrainPoster g_drainPoster;  // under g_speechLock

void Enqueue(std::wstring text, bool interrupt) {
  std::lock_guard<std::mutex> guard(g_speechLock);
  if (!g_speechEnabled || !g_drainPoster) return;
  g_speechQueue.push_back(SpeechItem{std::move(text), interrupt});
  g_drainPoster();
}

}  // namespace

void SetSpeechDrainPoster(SpeechDrainPoster poster) {
  SpeechDrainPoster old;
  {
    std::lock_guard<std::mutex> guard(g_speechLock);
    old = std::exchange(g_drainPoster, std::move(poster));
  }
  // `old` is destroyed here, outside the lock, in case it owns anything that speaks.
}

void Speak(const std::string& text, bool interrupt) { SpeakChars(text.c_str(), interrupt); }

void SpeakChars(const char* text, bool interrupt) { Enqueue(Utf8ToWide(text ? text : ""), interrupt); }

void SpeakWide(const std::wstring& text, bool interrupt) { Enqueue(text, interrupt); }

void SpeakWideChars(const wchar_t* text, bool interrupt) {
  Enqueue(text ? std::wstring(text) : std::wstring(), interrupt);
}

void SpeakText(const char* key) { Enqueue(Tr(key), true); }

void SpeakCount(const char* key, int count) {
  Enqueue(wxString::Format(wxString(Tr(key)), count).ToStdWstring(), true);
}

void InitSpeechQueue() {
  std::lock_guard<std::mutex> guard(g_speechLock);
  g_speechEnabled = true;
}

void DrainSpeechQueue() {
  std::wstring joined;
  bool interrupt = false;
  {
    std::lock_guard<std::mutex> guard(g_speechLock);
    if (!g_speechEnabled || g_speechQueue.empty()) return;
    interrupt = g_speechQueue.front().interrupt;
    for (const SpeechItem& item : g_speechQueue) {
      if (!joined.empty()) joined += L", ";
      joined += item.text;
    }
    g_speechQueue.clear();
  }
  // An interrupting text stops what is being said before it is spoken. The texts are in the
  // interface's language, so the voice is told which one to read them in.
  if (!joined.empty()) SpeechSay(WideToUtf8(joined), interrupt, GetLanguage());
}

void ShutdownSpeechQueue() {
  bool wasEnabled;
  {
    std::lock_guard<std::mutex> guard(g_speechLock);
    wasEnabled = g_speechEnabled;
  }
  if (wasEnabled) SpeechStop();
  {
    std::lock_guard<std::mutex> guard(g_speechLock);
    g_speechEnabled = false;
    g_speechQueue.clear();
  }
  SpeechClose();
}
