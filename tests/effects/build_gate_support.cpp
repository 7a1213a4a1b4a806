/*
 * Installs a gate on effect builds that counts each build reaching it and blocks that build's
 * thread until Release. A test calls WaitForArrivals to know a build is parked there. The
 * destructor releases, drains the builds with FinishEffectBuilds, then removes the gate.
 */
#include "build_gate_support.h"

#include "effects/effect_builds.h"

HeldEffectBuilds::HeldEffectBuilds() {
  SetEffectBuildGate([this] { Arrive(); });
}

HeldEffectBuilds::~HeldEffectBuilds() {
  Release();
  FinishEffectBuilds();
  SetEffectBuildGate(nullptr);
}

void HeldEffectBuilds::Arrive() {
  std::unique_lock<std::mutex> guard(lock_);
  ++arrivals_;
  changed_.notify_all();
  // The count is raised and announced before waiting, so WaitForArrivals wakes while the build
  // stays parked.
  changed_.wait(guard, [this] { return released_; });
}

void HeldEffectBuilds::Release() {
  std::lock_guard<std::mutex> guard(lock_);
  released_ = true;
  changed_.notify_all();
}

void HeldEffectBuilds::WaitForArrivals(int count) {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [this, count] { return arrivals_ >= count; });
}

int HeldEffectBuilds::Arrivals() {
  std::lock_guard<std::mutex> guard(lock_);
  return arrivals_;
}
