#include "spoken_support.h"

#include <cstdlib>
#include <mutex>

#include "app/speech_queue.h"
#include "app/text_utils.h"

namespace {

// No speech server is asked: the texts only need to reach the queue. Set as the test program
// starts, before a worker of a test can be starting a child, which reads the environment.
[[maybe_unused]] const bool g_noSpeechServer =
    setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/tallowbrook-tests.sock", 1) == 0;

}  // namespace

SpokenTexts::SpokenTexts() {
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
