// Secret Service access through libsecret. libsecret's synchronous calls wait without a limit
// of their own (for a service being started, or an unlock prompt nobody answers), so each call
// runs with a cancellable that a timer thread cancels when the time is up.
#include "platform/secret/secret_store.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.tallowbrook.Secret";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "name";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// How often a call that may be stopped looks at its flag.
constexpr std::chrono::milliseconds kStopCheck{20};

// Runs call(cancellable), cancelling it when it has not returned after `timeout`, or once `stop`
// (when given) is set.
template <typename Call>
auto WithDeadline(std::chrono::milliseconds timeout, const std::atomic<bool>* stop, Call call) {
  GCancellable* cancellable = g_cancellable_new();
  std::mutex lock;
  std::condition_variable wake;
  bool finished = false;
  std::thread timer([&] {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> hold(lock);
    while (!finished && !(stop && *stop) && std::chrono::steady_clock::now() < deadline) {
      const auto slice = stop ? std::min<std::chrono::steady_clock::duration>(
                                    kStopCheck, deadline - std::chrono::steady_clock::now())
                              : deadline - std::chrono::steady_clock::now();
      wake.wait_for(hold, slice, [&] { return finished; });
    }
    if (!finished) g_cancellable_cancel(cancellable);
  });
  auto result = call(cancellable);
  {
    std::lock_guard<std::mutex> hold(lock);
    finished = true;
  }
  wake.notify_one();
  timer.join();
  g_object_unref(cancellable);
  return result;
}

}  // namespace

SecretStatus StoreSecret(std::string_view name, std::string_view label, std::string_view secret,
                         std::chrono::milliseconds timeout) {
  const std::string n(name), l(label), s(secret);
  return WithDeadline(timeout, nullptr, [&](GCancellable* cancellable) {
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, l.c_str(), s.c_str(),
                                   cancellable, &error, "name", n.c_str(), nullptr);
    if (error) g_error_free(error);
    return stored ? SecretStatus::kOk : SecretStatus::kUnavailable;
  });
}

SecretLookup LookupSecret(std::string_view name, std::chrono::milliseconds timeout,
                          const std::atomic<bool>* stop) {
  const std::string n(name);
  return WithDeadline(timeout, stop, [&](GCancellable* cancellable) {
    GError* error = nullptr;
    gchar* found =
        secret_password_lookup_sync(Schema(), cancellable, &error, "name", n.c_str(), nullptr);
    SecretLookup result;
    if (error) {
      g_error_free(error);
    } else if (found) {
      result.status = SecretStatus::kOk;
      result.value = found;
    } else {
      result.status = SecretStatus::kNotFound;
    }
    if (found) secret_password_free(found);  // wipes the copy before freeing it
    return result;
  });
}

SecretStatus ClearSecret(std::string_view name, std::chrono::milliseconds timeout) {
  const std::string n(name);
  return WithDeadline(timeout, nullptr, [&](GCancellable* cancellable) {
    GError* error = nullptr;
    const gboolean removed =
        secret_password_clear_sync(Schema(), cancellable, &error, "name", n.c_str(), nullptr);
    if (error) {
      g_error_free(error);
      return SecretStatus::kUnavailable;
    }
    return removed ? SecretStatus::kOk : SecretStatus::kNotFound;
  });
}
