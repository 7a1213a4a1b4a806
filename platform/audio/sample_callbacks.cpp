// Sample callbacks: the chain of in-place processors on a channel's blocks, higher priority
// first and equal priorities in the order added. The chain runs under the channel's claim, so a
// change from another thread waits for the block in progress; a change from inside a callback
// marks the entry (removal) or parks it (addition) and takes effect from the next block.
#include <algorithm>

#include "platform/audio/engine_internal.h"

namespace tb::audio {
namespace detail {
namespace {

constexpr size_t kChainReserve = 16;

bool RunsBefore(const DspEntry& a, const DspEntry& b) {
  return a.priority != b.priority ? a.priority > b.priority : a.order < b.order;
}

void Insert(Channel& c, const DspEntry& entry) {
  c.chain.insert(std::upper_bound(c.chain.begin(), c.chain.end(), entry, RunsBefore), entry);
}

void Settle(Channel& c) {
  for (auto* list : {&c.chain, &c.chainAdded}) {
    for (const auto& d : *list) {
      if (d.removed && d.detach != nullptr) d.detach(d.user);
    }
  }
  std::erase_if(c.chain, [](const DspEntry& d) { return d.removed; });
  for (const auto& d : c.chainAdded) {
    if (!d.removed) Insert(c, d);
  }
  c.chainAdded.clear();
}

}  // namespace

void DetachChain(Channel& channel) {
  for (auto* list : {&channel.chain, &channel.chainAdded}) {
    for (auto& d : *list) {
      if (!d.removed && d.detach != nullptr) d.detach(d.user);
      d.removed = true;
      d.detach = nullptr;
    }
  }
}

Handle AddChainStage(Handle channel, DspProc proc, void* user, int priority,
                     void (*detach)(void* user)) {
  const ChannelPtr c = FindChannel(channel);
  if (c == nullptr) return 0;
  if (proc == nullptr) {
    SetLastError(Error::IllegalParam);
    return 0;
  }
  ClaimGuard guard(*c->slot->claim);
  if (c->dead.load()) {
    SetLastError(Error::Handle);
    return 0;
  }
  if (c->chain.capacity() == 0) {
    c->chain.reserve(kChainReserve);
    c->chainAdded.reserve(kChainReserve);
  }
  DspEntry d;
  d.handle = NewHandle();
  d.priority = priority;
  d.order = c->dspOrder++;
  d.proc = proc;
  d.user = user;
  d.detach = detach;
  if (c->chainRunning) {
    c->chainAdded.push_back(d);
  } else {
    Insert(*c, d);
  }
  SetLastError(Error::Ok);
  return d.handle;
}

void RunSampleCallbacks(Channel& channel, float* buffer, int64_t frames) {
  if (channel.chain.empty()) return;
  const auto bytes = static_cast<uint32_t>(frames * channel.channels * 4);
  channel.chainRunning = true;
  for (const auto& d : channel.chain) {
    if (d.removed) continue;
    d.proc(d.handle, channel.handle, buffer, bytes, d.user);
    if (channel.dead.load()) break;
  }
  channel.chainRunning = false;
  if (channel.dead.load()) DetachChain(channel);  // freed by one of its callbacks
  Settle(channel);
}

}  // namespace detail

using namespace detail;

Handle AddSampleCallback(Handle channel, DspProc proc, void* user, int priority) {
  return AddChainStage(channel, proc, user, priority, nullptr);
}

bool RemoveSampleCallback(Handle channel, Handle dsp) {
  const ChannelPtr c = FindChannel(channel);
  if (c == nullptr) return false;
  ClaimGuard guard(*c->slot->claim);
  for (auto* list : {&c->chain, &c->chainAdded}) {
    for (auto& d : *list) {
      if (d.handle != dsp || d.removed) continue;
      d.removed = true;
      if (!c->chainRunning) Settle(*c);
      SetLastError(Error::Ok);
      return true;
    }
  }
  SetLastError(Error::Handle);
  return false;
}

}  // namespace tb::audio
