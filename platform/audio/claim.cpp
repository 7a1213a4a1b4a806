// The claim a thread holds while it calls a channel's source or callbacks: a re-entrant turn, so
// a callback can call the engine on its own channel, and a free can wait for a callback elsewhere.
#include "platform/audio/engine_internal.h"

namespace tb::audio::detail {

void Claim::Acquire() {
  std::unique_lock lock(mutex_);
  const auto self = std::this_thread::get_id();
  released_.wait(lock, [&] { return depth_ == 0 || owner_ == self; });
  owner_ = self;
  ++depth_;
}

bool Claim::TryAcquire() {
  std::lock_guard lock(mutex_);
  const auto self = std::this_thread::get_id();
  if (depth_ != 0 && owner_ != self) return false;
  owner_ = self;
  ++depth_;
  return true;
}

void Claim::Release() {
  // Notified under the mutex: a waiter may destroy the claim as soon as it gets its turn.
  std::lock_guard lock(mutex_);
  if (--depth_ == 0) {
    owner_ = std::thread::id();
    released_.notify_all();
  }
}

bool Claim::HeldByThisThread() const {
  std::lock_guard lock(mutex_);
  return depth_ != 0 && owner_ == std::this_thread::get_id();
}

bool Claim::Held() const {
  std::lock_guard lock(mutex_);
  return depth_ != 0;
}

}  // namespace tb::audio::detail
