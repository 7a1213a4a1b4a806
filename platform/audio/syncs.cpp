// Syncs: callbacks fired when a channel reaches its end, when its source's metadata changes and
// when a network source has downloaded everything. They run under the channel's claim on the
// engine's thread that saw the event, so a sync may remove itself or free its channel.
#include "platform/audio/engine_internal.h"

namespace tb::audio {
namespace detail {

bool HasSyncs(const Channel& channel, SyncKind kind) {
  for (const auto& s : channel.syncs) {
    if (s.kind == kind && !s.removed) return true;
  }
  return false;
}

void FireSyncs(Channel& channel, SyncKind kind, uint32_t data) {
  // By index: a sync may add or remove syncs while it runs.
  for (size_t i = 0; i < channel.syncs.size(); ++i) {
    if (channel.dead.load()) return;
    SyncEntry s = channel.syncs[i];
    if (s.kind != kind || s.removed) continue;
    if (s.oneTime) channel.syncs[i].removed = true;
    s.proc(s.handle, channel.handle, data, s.user);
  }
  std::erase_if(channel.syncs, [](const SyncEntry& s) { return s.removed; });
}

}  // namespace detail

using namespace detail;

Handle AddSync(Handle channel, uint32_t kind, uint64_t param, SyncProc proc, void* user) {
  (void)param;
  const ChannelPtr c = FindChannel(channel);
  if (c == nullptr) return 0;
  const uint32_t type = kind & ~kSyncOneTime;
  if (type != static_cast<uint32_t>(SyncKind::End) && type != static_cast<uint32_t>(SyncKind::Meta) &&
      type != static_cast<uint32_t>(SyncKind::Download)) {
    SetLastError(Error::IllegalType);
    return 0;
  }
  if (proc == nullptr) {
    SetLastError(Error::IllegalParam);
    return 0;
  }
  ClaimGuard guard(*c->slot->claim);
  if (c->dead.load()) {
    SetLastError(Error::Handle);
    return 0;
  }
  SyncEntry s;
  s.handle = NewHandle();
  s.kind = static_cast<SyncKind>(type);
  s.oneTime = (kind & kSyncOneTime) != 0;
  s.proc = proc;
  s.user = user;
  c->syncs.push_back(s);
  if (s.kind != SyncKind::End && !c->wantsEvents.exchange(true)) WakeUpdateThread();
  SetLastError(Error::Ok);
  return s.handle;
}

bool RemoveSync(Handle channel, Handle sync) {
  const ChannelPtr c = FindChannel(channel);
  if (c == nullptr) return false;
  ClaimGuard guard(*c->slot->claim);
  for (auto& s : c->syncs) {
    if (s.handle == sync && !s.removed) {
      s.removed = true;
      c->wantsEvents.store(HasSyncs(*c, SyncKind::Meta) || HasSyncs(*c, SyncKind::Download));
      SetLastError(Error::Ok);
      return true;
    }
  }
  SetLastError(Error::Handle);
  return false;
}

}  // namespace tb::audio
