#pragma once
// One running player per user: a lock file tells a second start that an instance exists, and a
// Unix socket beside it carries that start's paths (or a "come forward" request) to the running
// window. Both live in $XDG_RUNTIME_DIR/Tallowbrook (0700). The peer's uid is checked, every
// message is bounded in size, and a send never waits longer than its time bound.
#include <functional>
#include <string>
#include <vector>

#include "app/start_order.h"

// The kinds of hand-over message: the first path, each further path, and "come forward".
enum HandoverKind : int {
  kHandoverFirstPath = 1,
  kHandoverNextPath = 2,
  kHandoverComeForward = 3,
};

struct HandoverMessage {
  int kind = kHandoverComeForward;
  std::wstring path;  // empty for kHandoverComeForward
  // When the sending start was made. Starts launched together may reach the listener much later
  // than they began, and in another order, under load.
  StartOrder sender = {};
};

// Seconds since the system booted, on the clock that process start times are given in.
double SecondsSinceBoot();

// Longest path a message may carry, in bytes.
constexpr size_t kMaxHandoverPathBytes = 64 * 1024;

// The folder of the lock and the socket, created 0700 when missing; empty when it can't be made
// or is not private to this user.
std::string GetInstanceFolder();

// Takes the instance lock. False when another start holds it (an instance exists); the lock is
// held until the process ends.
bool AcquireInstanceLock();

// Sends the messages to the running instance, each one answered before the next is sent.
// False when no instance listens or the exchange does not finish within `timeoutMs`.
bool SendToRunningInstance(const std::vector<HandoverMessage>& messages, int timeoutMs = 3000);

// How a start that found the lock held ended its hand-over.
enum class HandoverOutcome {
  kDelivered,   // the running instance took every message
  kLockTaken,   // the instance ended meanwhile: this start holds the lock now
  kNoListener,  // nobody listened within the wait, or the exchange broke off
};

// A start made together with the first one finds the lock held before that one listens: this
// tries to connect every few milliseconds for up to `waitMs`, then sends the messages. While it
// waits, the lock is tried too, so an instance that is closing hands the role on.
HandoverOutcome HandOverWhenListening(const std::vector<HandoverMessage>& messages,
                                      int waitMs = 5000);

// Starts listening for other starts. `onMessage` runs on the listener's thread, once per message
// of an accepted peer; it should hand the message to the UI thread. False when the socket can't
// be set up.
bool StartInstanceServer(std::function<void(const HandoverMessage&)> onMessage);

// Stops listening and removes the socket. Safe to call when not started.
void StopInstanceServer();
