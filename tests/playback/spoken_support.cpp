#include "spoken_support.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "app/speech_queue.h"
#include "app/text_utils.h"

SpokenTexts::SpokenTexts() {
  // No speech server is asked: the texts only need to reach the queue. Written only when it
  // differs, since a child that a worker of the test starts meanwhile reads the environment.
  constexpr char kNoServer[] = "unix_socket:/nonexistent/tallowbrook-tests.sock";
  const char* address = std::getenv("SPEECHD_ADDRESS");
  if (address == nullptr || std::strcmp(address, kNoServer) != 0) {
    setenv("SPEECHD_ADDRESS", kNoServer, 1);
  }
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
