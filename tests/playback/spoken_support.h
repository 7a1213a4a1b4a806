#pragma once
// Catches what the playback code says: the speech queue is switched on with a drain poster that
// does nothing, so every announcement stays queued for the test to read.
#include <string>
#include <vector>

class SpokenTexts {
 public:
  SpokenTexts();
  ~SpokenTexts();
  SpokenTexts(const SpokenTexts&) = delete;
  SpokenTexts& operator=(const SpokenTexts&) = delete;

  // The texts queued since the last call, oldest first, as UTF-8, each after "! " when it
  // interrupts and "+ " when it queues.
  std::vector<std::string> Take();
};
