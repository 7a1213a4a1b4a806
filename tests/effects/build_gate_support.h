#pragma once
// Holds every effect build at the worker's gate until Release, so a test sees what its caller
// does before the build is done; counts the builds that reached the gate.
#include <condition_variable>
#include <mutex>

class HeldEffectBuilds {
 public:
  HeldEffectBuilds();
  // Lets every build through and takes what follows them in, then removes the gate.
  ~HeldEffectBuilds();
  HeldEffectBuilds(const HeldEffectBuilds&) = delete;
  HeldEffectBuilds& operator=(const HeldEffectBuilds&) = delete;

  void Release();
  // Waits until `count` builds have reached the gate.
  void WaitForArrivals(int count);
  int Arrivals();

 private:
  void Arrive();
  std::mutex lock_;
  std::condition_variable changed_;
  int arrivals_ = 0;
  bool released_ = false;
};
