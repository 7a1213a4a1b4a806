// The built-in effects (fx.h) on a channel: each is made for the channel's rate and channel count
// when it is set, runs as a stage of the channel's chain beside the sample callbacks, and lives
// until it is removed or its channel is freed. Parameter changes take the channel's claim, so they
// never meet a block in progress and apply from the next one.
//
// The table of effects is guarded by its own mutex, never held while waiting for a claim. An entry
// leaves the table only in its stage's detach call, which runs under the channel's claim once the
// stage no longer runs: holding the claim and finding the entry means the effect is alive.
#include <map>

#include "platform/audio/engine_internal.h"
#include "platform/audio/fx.h"

namespace tb::audio {
namespace {

struct FxStage {
  Handle handle = 0;
  Handle channel = 0;
  Handle stage = 0;      // the chain entry; set once the stage is in the chain
  bool removed = false;  // removed from inside the running chain: detached after the block
  int channels = 0;
  std::unique_ptr<Effect> effect;
};

struct FxTable {
  std::mutex mutex;
  std::map<Handle, std::shared_ptr<FxStage>> effects;
};

FxTable& Table() {
  static FxTable table;
  return table;
}

std::shared_ptr<FxStage> Find(Handle fx) {
  FxTable& t = Table();
  std::lock_guard lock(t.mutex);
  const auto it = t.effects.find(fx);
  return it == t.effects.end() || it->second->removed ? nullptr : it->second;
}

void Forget(Handle fx) {
  std::shared_ptr<FxStage> gone;  // destroyed after the lock is released
  FxTable& t = Table();
  std::lock_guard lock(t.mutex);
  if (const auto it = t.effects.find(fx); it != t.effects.end()) {
    gone = std::move(it->second);
    t.effects.erase(it);
  }
}

void RunStage(Handle, Handle, float* buffer, uint32_t bytes, void* user) {
  auto* fx = static_cast<FxStage*>(user);
  fx->effect->Process(buffer, static_cast<int>(bytes / (static_cast<uint32_t>(fx->channels) * 4)));
}

void DetachStage(void* user) { Forget(static_cast<FxStage*>(user)->handle); }

// Runs `work` on a live effect with its channel's claim held; Error::Handle when the effect has
// gone (removed, or its channel freed).
template <class Work>
bool WithEffect(Handle fx, Work work) {
  const std::shared_ptr<FxStage> entry = Find(fx);
  if (entry == nullptr) {
    SetLastError(Error::Handle);
    return false;
  }
  const detail::ChannelPtr c = detail::FindChannel(entry->channel);
  if (c == nullptr) return false;
  detail::ClaimGuard guard(*c->slot->claim);
  if (c->dead.load() || Find(fx) == nullptr) {
    SetLastError(Error::Handle);
    return false;
  }
  const bool ok = work(*entry->effect);
  SetLastError(ok ? Error::Ok : Error::IllegalParam);
  return ok;
}

}  // namespace

Handle SetEffect(Handle channel, EffectType type, int priority) {
  const detail::ChannelPtr c = detail::FindChannel(channel);
  if (c == nullptr) return 0;
  if (EffectRecordSize(type) == 0) {
    SetLastError(Error::IllegalType);
    return 0;
  }
  if (c->rate < kMinEffectRate || c->rate > kMaxEffectRate || c->channels > kMaxEffectChannels) {
    SetLastError(Error::Format);
    return 0;
  }
  auto fx = std::make_shared<FxStage>();
  fx->effect = CreateEffect(type, c->rate, c->channels);
  if (fx->effect == nullptr) {
    SetLastError(Error::Memory);
    return 0;
  }
  fx->handle = detail::NewHandle();
  fx->channel = channel;
  fx->channels = c->channels;
  {
    // In the table before the stage can be detached, so a free racing with this call finds it.
    FxTable& t = Table();
    std::lock_guard lock(t.mutex);
    t.effects.emplace(fx->handle, fx);
  }
  const Handle stage = detail::AddChainStage(channel, RunStage, fx.get(), priority, DetachStage);
  if (stage == 0) {
    const Error error = LastError();
    Forget(fx->handle);
    SetLastError(error);
    return 0;
  }
  {
    FxTable& t = Table();
    std::lock_guard lock(t.mutex);
    fx->stage = stage;
  }
  SetLastError(Error::Ok);
  return fx->handle;
}

bool RemoveEffect(Handle channel, Handle fx) {
  const std::shared_ptr<FxStage> entry = Find(fx);
  Handle stage = 0;
  if (entry != nullptr && entry->channel == channel) {
    FxTable& t = Table();
    std::lock_guard lock(t.mutex);
    stage = entry->stage;
  }
  if (stage == 0) {
    SetLastError(Error::Handle);
    return false;
  }
  // The chain detaches the stage, which takes the effect out of the table.
  if (!RemoveSampleCallback(channel, stage)) return false;
  FxTable& t = Table();
  std::lock_guard lock(t.mutex);
  entry->removed = true;
  return true;
}

bool SetEffectParameters(Handle fx, const void* record, size_t size) {
  if (record == nullptr) {
    SetLastError(Find(fx) == nullptr ? Error::Handle : Error::IllegalParam);
    return false;
  }
  return WithEffect(fx, [&](Effect& effect) { return effect.SetParameters(record, size); });
}

bool GetEffectParameters(Handle fx, void* record, size_t size) {
  if (record == nullptr) {
    SetLastError(Find(fx) == nullptr ? Error::Handle : Error::IllegalParam);
    return false;
  }
  return WithEffect(fx, [&](Effect& effect) { return effect.GetParameters(record, size); });
}

}  // namespace tb::audio
