#pragma once
// Secrets of the current user (the YouTube Data API key) kept by the desktop's Secret Service,
// found by a name. Every call is bounded in time: a missing, locked or hung service makes the
// call give up after `timeout` instead of holding up its caller.
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

enum class SecretStatus {
  kOk,           // stored, found or cleared
  kNotFound,     // the service answered but holds no secret of that name
  kUnavailable,  // no service, a locked or refused store, or no answer in time
};

struct SecretLookup {
  SecretStatus status = SecretStatus::kUnavailable;
  std::string value;  // the secret when status is kOk
};

// Stores `secret` under `name` in the default collection, replacing an earlier one; `label` is
// what the user sees in a keyring manager.
SecretStatus StoreSecret(std::string_view name, std::string_view label, std::string_view secret,
                         std::chrono::milliseconds timeout);

// Gives up early, as unavailable, once `stop` (when given) is set.
SecretLookup LookupSecret(std::string_view name, std::chrono::milliseconds timeout,
                          const std::atomic<bool>* stop = nullptr);

// Removes the secret of that name; kNotFound when there was none.
SecretStatus ClearSecret(std::string_view name, std::chrono::milliseconds timeout);
