#include "spoken_support.h"

#include <cstdlib>
#include <mutex>

#include "app/speech_queue.h"
#include "app/text_utils.h"

SpokenTexts::SpokenTexts() {
  // No speech server is asked: the texts only need to reach the queue.
  setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/tallowbrook-tests.sock", 1);
  InitSpeechQueue();
  SetSpeechDrainPoster([] {});
  Take();
}

SpokenTexts::~SpokenTexts() {
  SetSpeechDrainPoster({});
  ShutdownSpeechQueue();
}

std::vector<std::string> SpokenTexts::Take() {
  std::lock_guard<std::mutex> guard(g_speechLock);
  std::vector<std::string> texts;
  for (const SpeechItem& item : g_speechQueue) {
    texts.push_back((item.interrupt ? "! " : "+ ") + WideToUtf8(item.text));
  }
  g_speechQueue.clear();
  return texts;
}
