#include "platform/linux/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <mutex>
#include <set>
#include <string>

namespace brisel::platform::linux_desktop {

namespace {

const SecretSchema* token_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.parlwise.brisel.AccessToken";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

constexpr const char* kAccount = "access-token";
constexpr const char* kLabel = "Parlwise Brisel sign-in";

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

struct SecretDeleter {
  void operator()(gchar* secret) const { secret_password_free(secret); }
};

struct ObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ResultPtr = std::unique_ptr<GAsyncResult, ObjectDeleter>;

CredentialError to_error(ErrorPtr error) {
  return CredentialError{error && error->message != nullptr ? error->message
                                                            : "the Secret Service failed"};
}

CredentialError cancelled() { return CredentialError{"the request was cancelled"}; }

// The completion of one call, shared by the call that waits for it and libsecret's callback, so
// that a call that stops waiting (cancelled) leaves nothing the callback could reach behind.
struct Completion {
  ResultPtr result;
};
using SharedCompletion = std::shared_ptr<Completion>;

void on_done(GObject* /*source*/, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<SharedCompletion> completion(static_cast<SharedCompletion*>(data));
  (*completion)->result.reset(G_ASYNC_RESULT(g_object_ref(result)));
}

}  // namespace

class SecretServiceStore::Calls {
 public:
  Calls() : cancellable_(g_cancellable_new()) {}
  ~Calls() { g_object_unref(cancellable_); }
  Calls(const Calls&) = delete;
  Calls& operator=(const Calls&) = delete;

  // Starts one asynchronous libsecret call (`start` gets the cancellable, the callback and its
  // data) and waits for its result on a context of this thread's own; none once cancelled.
  template <class Start>
  ResultPtr run(Start start) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    ResultPtr result;
    if (enter(context)) {
      auto completion = std::make_shared<Completion>();
      start(cancellable_, &on_done, std::make_unique<SharedCompletion>(completion).release());
      while (!completion->result && !is_cancelled()) {
        g_main_context_iteration(context, TRUE);
      }
      leave(context);
      result = std::move(completion->result);
      if (result) {
        // What the finished call left queued here (its last references) goes now.
        while (g_main_context_iteration(context, FALSE)) {
        }
      }
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return result;
  }

  void cancel_all() {
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return;
      cancelled_ = true;
      // A waiting call sees the flag as its context wakes, even when it is about to sleep.
      for (GMainContext* context : waiting_) g_main_context_wakeup(context);
    }
    // libsecret dismisses a prompt in progress when its call is cancelled, so the dialog goes too.
    g_cancellable_cancel(cancellable_);
  }

 private:
  bool enter(GMainContext* context) {
    std::lock_guard lock(mutex_);
    return !cancelled_ && waiting_.insert(context).second;
  }
  void leave(GMainContext* context) {
    std::lock_guard lock(mutex_);
    waiting_.erase(context);
  }
  bool is_cancelled() {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

  GCancellable* cancellable_;
  std::mutex mutex_;
  bool cancelled_ = false;
  std::set<GMainContext*> waiting_;
};

SecretServiceStore::SecretServiceStore() : calls_(std::make_unique<Calls>()) {}

SecretServiceStore::~SecretServiceStore() = default;

std::expected<std::optional<std::string>, CredentialError> SecretServiceStore::read_token() {
  const ResultPtr result =
      calls_->run([](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_password_lookup(token_schema(), cancellable, callback, data, "account", kAccount,
                               nullptr);
      });
  if (!result) return std::unexpected(cancelled());
  GError* raw_error = nullptr;
  const std::unique_ptr<gchar, SecretDeleter> secret(
      secret_password_lookup_finish(result.get(), &raw_error));
  ErrorPtr error(raw_error);
  if (error) {
    return std::unexpected(to_error(std::move(error)));
  }
  if (!secret) {
    return std::nullopt;
  }
  return std::string(secret.get());
}

std::expected<void, CredentialError> SecretServiceStore::write_token(std::string_view token) {
  const std::string text(token);
  const ResultPtr result =
      calls_->run([&text](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        // libsecret copies the text before this returns.
        secret_password_store(token_schema(), SECRET_COLLECTION_DEFAULT, kLabel, text.c_str(),
                              cancellable, callback, data, "account", kAccount, nullptr);
      });
  if (!result) return std::unexpected(cancelled());
  GError* raw_error = nullptr;
  const gboolean stored = secret_password_store_finish(result.get(), &raw_error);
  ErrorPtr error(raw_error);
  if (!stored || error) {
    return std::unexpected(to_error(std::move(error)));
  }
  return {};
}

std::expected<void, CredentialError> SecretServiceStore::remove_token() {
  const ResultPtr result =
      calls_->run([](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_password_clear(token_schema(), cancellable, callback, data, "account", kAccount,
                              nullptr);
      });
  if (!result) return std::unexpected(cancelled());
  GError* raw_error = nullptr;
  // FALSE without an error means there was nothing to remove.
  secret_password_clear_finish(result.get(), &raw_error);
  ErrorPtr error(raw_error);
  if (error) {
    return std::unexpected(to_error(std::move(error)));
  }
  return {};
}

void SecretServiceStore::cancel_all() { calls_->cancel_all(); }

}  // namespace brisel::platform::linux_desktop
