/*
 * Starts a private D-Bus session bus and, on a thread of its own, a small Secret Service that
 * holds one token. The service starts locked: a search reports the item as locked, and an unlock
 * request is answered with a prompt that stays open until the test completes it. D-Bus calls are
 * handled on the service's thread by the main loop in run, which works on the shared State. The
 * test's thread reads the prompt counters under the mutex and hands other changes to that loop.
 */
#include "support_code/stand_in_secret_service.hpp"

#include <gio/gio.h>

#include <cstring>
#include <fstream>
#include <future>
#include <stdexcept>

namespace brisel::test {

namespace {

// The socket gets a generated name under /tmp, so the address is known only once the daemon prints
// it. The own="*" rule lets the service claim its bus name.
constexpr const char* bus_config = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// The parts of the Secret Service interfaces that libsecret uses to store and to look up.
constexpr const char* service_xml = R"(
<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/><arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/><arg name="result" type="o" direction="out"/>
    </method>
    <method name="CreateCollection">
      <arg name="properties" type="a{sv}" direction="in"/><arg name="alias" type="s" direction="in"/>
      <arg name="collection" type="o" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="locked" type="ao" direction="out"/>
    </method>
    <method name="Unlock">
      <arg name="objects" type="ao" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="GetSecrets">
      <arg name="items" type="ao" direction="in"/><arg name="session" type="o" direction="in"/>
      <arg name="secrets" type="a{o(oayays)}" direction="out"/>
    </method>
    <method name="ReadAlias">
      <arg name="name" type="s" direction="in"/><arg name="collection" type="o" direction="out"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
</node>)";

constexpr const char* prompt_xml = R"(
<node>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg name="window-id" type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed">
      <arg name="dismissed" type="b"/><arg name="result" type="v"/>
    </signal>
  </interface>
</node>)";

constexpr const char* service_path = "/org/freedesktop/secrets";
// The session, the collection and the item exist only as paths in replies; no object is registered
// at them.
constexpr const char* session_path = "/org/freedesktop/secrets/session/s1";
constexpr const char* collection_path = "/org/freedesktop/secrets/collection/login";
constexpr const char* item_path = "/org/freedesktop/secrets/collection/login/1";

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
  const auto config = folder_.path() / "bus.conf";
  std::ofstream(config) << bus_config;
  // --nofork keeps the daemon as the direct child process, and --print-address=1 writes its
  // address to standard output, where the next step reads it.
  daemon_.emplace(std::vector<std::string>{"dbus-daemon", "--nofork", "--print-address=1",
                                           "--config-file=" + config.string()});
  auto address = daemon_->read_line(std::chrono::seconds(10));
  if (!address) throw std::runtime_error("dbus-daemon printed no address");
  address_ = std::move(*address);
}

// What the handlers work on. Once the thread runs, the prompts and the unlocked flag are touched
// on it alone and need no lock; shown and dismissed are also read by the test's thread, so they
// change under the owner's mutex.
struct StandInSecretService::State {
  enum class Kind { create_collection, unlock };
  struct Prompt {
    std::string path;
    Kind kind;
    // Set when the client calls Prompt on this path; an unlock prompt that was not shown is not
    // completed.
    bool shown = false;
    bool completed = false;
  };

  StandInSecretService* owner = nullptr;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* service_info = nullptr;
  GDBusNodeInfo* prompt_info = nullptr;
  std::string stored_token;
  bool unlocked = false;
  std::vector<Prompt> prompts;
  // Counts Prompt calls, not distinct prompts: showing the same one twice adds 2.
  int shown = 0;
  int dismissed = 0;

  std::string new_prompt(Kind kind);
  void show(const std::string& path);
  void dismiss();
  void complete_unlock_prompts();
};

namespace {

using State = StandInSecretService::State;

// Serves every prompt object; the object path tells show which one was called. GDBus passes on
// only the methods declared in the XML, so anything but Prompt is Dismiss.
void on_prompt_call(GDBusConnection*, const char*, const char* path, const char*,
                    const char* method, GVariant*, GDBusMethodInvocation* invocation,
                    gpointer data) {
  auto* state = static_cast<State*>(data);
  if (std::strcmp(method, "Prompt") == 0) {
    state->show(path);
  } else {
    state->dismiss();
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Builds an "ao" value. The type is given up front, so an empty list is still a valid array. The
// result is a floating reference, which the reply built around it takes over.
GVariant* objects(const std::vector<const char*>& paths) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
  for (const char* path : paths) g_variant_builder_add(&builder, "o", path);
  return g_variant_builder_end(&builder);
}

// Answers each method at once, and every branch must answer its invocation exactly once, or the
// caller waits until its timeout. The early returns keep a branch from replying twice.
void on_service_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* state = static_cast<State*>(data);
  const std::string name = method;
  if (name == "OpenSession") {
    const char* algorithm = nullptr;
    g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
    // libsecret first asks for an encrypted session and falls back to "plain" on exactly this
    // NotSupported error. In a plain session the token travels as it is.
    if (std::strcmp(algorithm, "plain") != 0) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.NotSupported", "only plain sessions");
      return;
    }
    g_dbus_method_invocation_return_value(
        invocation,
        g_variant_new("(@vo)", g_variant_new_variant(g_variant_new_string("")), session_path));
  } else if (name == "CreateCollection") {
    // The path "/" stands for no object: nothing has been created yet, and the caller is sent to
    // the prompt. Prompts of this kind are never completed.
    const std::string prompt = state->new_prompt(State::Kind::create_collection);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", prompt.c_str()));
  } else if (name == "SearchItems") {
    // The attributes are not looked at: any search finds the one item, in the first list when
    // unlocked and in the second when locked.
    const bool unlocked = state->unlocked;
    g_dbus_method_invocation_return_value(
        invocation,
        g_variant_new("(@ao@ao)",
                      objects(unlocked ? std::vector{item_path} : std::vector<const char*>{}),
                      objects(unlocked ? std::vector<const char*>{} : std::vector{item_path})));
  } else if (name == "Unlock") {
    // Already unlocked: the item comes back directly, and "/" says that no prompt is needed.
    if (state->unlocked) {
      g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new("(@ao@o)", objects({item_path}), g_variant_new_object_path("/")));
      return;
    }
    // Still locked: nothing is unlocked yet, and the caller must show the prompt and wait for its
    // Completed signal.
    const std::string prompt = state->new_prompt(State::Kind::unlock);
    g_dbus_method_invocation_return_value(
        invocation,
        g_variant_new("(@ao@o)", objects({}), g_variant_new_object_path(prompt.c_str())));
  } else if (name == "GetSecrets") {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{o(oayays)}"));
    // While locked the reply is an empty dictionary rather than an error.
    if (state->unlocked) {
      const auto& token = state->stored_token;
      // A secret is the session path, the cipher parameters (empty for a plain session), the value
      // and its content type. The token goes out as bytes with its explicit length, so it needs no
      // terminator.
      g_variant_builder_add(
          &builder, "{o(o@ay@ays)}", item_path, session_path,
          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, token.data(), token.size(), 1),
          "text/plain");
    }
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&builder)));
  } else {  // ReadAlias: no collection has an alias
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@o)", g_variant_new_object_path("/")));
  }
}

GVariant* on_service_property(GDBusConnection*, const char*, const char*, const char*, const char*,
                              GError**, gpointer) {
  return objects({collection_path});
}

const GDBusInterfaceVTable service_vtable{on_service_call, on_service_property, nullptr, {}};
const GDBusInterfaceVTable prompt_vtable{on_prompt_call, nullptr, nullptr, {}};

}  // namespace

// Registers a prompt object under a fresh path. Prompts are never removed, so size + 1 gives p1,
// p2, p3 without repeats. It is called from a handler, so the new object's calls arrive on the
// same service thread.
std::string State::new_prompt(Kind kind) {
  const std::string path = "/org/freedesktop/secrets/prompt/p" + std::to_string(prompts.size() + 1);
  g_dbus_connection_register_object(connection, path.c_str(), prompt_info->interfaces[0],
                                    &prompt_vtable, this, nullptr, nullptr);
  prompts.push_back(Prompt{path, kind});
  return path;
}

void State::show(const std::string& path) {
  for (auto& prompt : prompts) {
    if (prompt.path == path) prompt.shown = true;
  }
  // The lock covers only the counter and the wake-up of wait_for_prompts; the prompts above belong
  // to this thread.
  std::lock_guard lock(owner->mutex_);
  ++shown;
  owner->changed_.notify_all();
}

void State::dismiss() {
  // Dismissed, yet never completed: the worst a service can do to a caller that waits.
  std::lock_guard lock(owner->mutex_);
  ++dismissed;
}

// Unlocks the item for good, even when no prompt is open, then signals each unlock prompt that was
// shown and not yet completed. With p1 for a collection, p2 shown and p3 not shown, only p2
// completes; once p3 is shown, a further call completes p3 alone.
void State::complete_unlock_prompts() {
  unlocked = true;
  for (auto& prompt : prompts) {
    if (prompt.kind != Kind::unlock || !prompt.shown || prompt.completed) continue;
    prompt.completed = true;
    // FALSE means not dismissed; the variant carries the unlocked paths, as Unlock would have
    // returned them.
    g_dbus_connection_emit_signal(
        connection, nullptr, prompt.path.c_str(), "org.freedesktop.Secret.Prompt", "Completed",
        g_variant_new("(b@v)", FALSE, g_variant_new_variant(objects({item_path}))), nullptr);
  }
}

StandInSecretService::StandInSecretService(const std::string& bus_address, std::string stored_token)
    : state_(std::make_unique<State>()) {
  state_->owner = this;
  state_->stored_token = std::move(stored_token);
  // Started only after the owner and the token are set, since the thread uses both without a lock.
  thread_ = std::thread([this, bus_address] { run(bus_address); });
  std::unique_lock lock(mutex_);
  // The condition is checked before sleeping, so a result that came before this wait is not
  // missed.
  changed_.wait(lock, [this] { return ready_ || !failure_.empty(); });
  if (!failure_.empty()) {
    lock.unlock();
    // The destructor does not run when a constructor throws, so the thread must be joined here;
    // destroying a joinable std::thread ends the process.
    thread_.join();
    throw std::runtime_error("the stand-in Secret Service did not start: " + failure_);
  }
}

StandInSecretService::~StandInSecretService() {
  g_main_loop_quit(loop_);
  // The members that run uses must outlive it, so they may go only after the join.
  thread_.join();
}

void StandInSecretService::run(const std::string& bus_address) {
  context_ = g_main_context_new();
  // GDBus delivers method calls to the context that is the thread's default at registration, so
  // this must come before the objects are registered.
  g_main_context_push_thread_default(context_);
  loop_ = g_main_loop_new(context_, FALSE);
  GError* error = nullptr;
  State& state = *state_;
  state.connection = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  GVariant* owned = nullptr;
  if (state.connection != nullptr) {
    state.service_info = g_dbus_node_info_new_for_xml(service_xml, nullptr);
    state.prompt_info = g_dbus_node_info_new_for_xml(prompt_xml, nullptr);
    // Registered before the name is requested, so that a client that sees the name finds the
    // object behind it.
    g_dbus_connection_register_object(state.connection, service_path,
                                      state.service_info->interfaces[0], &service_vtable, &state,
                                      nullptr, nullptr);
    owned = g_dbus_connection_call_sync(
        state.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4U /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  }
  {
    // Either outcome is published under the mutex, which lets the waiting constructor return or
    // throw.
    std::lock_guard lock(mutex_);
    if (owned != nullptr) {
      ready_ = true;
    } else {
      failure_ = error != nullptr ? error->message : "no connection";
    }
    changed_.notify_all();
  }
  if (error != nullptr) g_error_free(error);
  if (owned != nullptr) {
    g_variant_unref(owned);
    g_main_loop_run(loop_);
  }
  // Both interface descriptions are made only with a connection, so they are freed only with one.
  if (state.connection != nullptr) {
    g_dbus_connection_close_sync(state.connection, nullptr, nullptr);
    g_object_unref(state.connection);
    g_dbus_node_info_unref(state.service_info);
    g_dbus_node_info_unref(state.prompt_info);
  }
  g_main_loop_unref(loop_);
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

// Waits until Prompt was called count times since the start, not since the last wait: after
// waiting for 1, the next prompt needs 2. Returns false on a timeout.
bool StandInSecretService::wait_for_prompts(int count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return state_->shown >= count; });
}

int StandInSecretService::dismissed() {
  std::lock_guard lock(mutex_);
  return state_->dismissed;
}

void StandInSecretService::complete_unlock_prompts() {
  // Runs on the service's thread; this one waits, so the job may live on its stack.
  struct Job {
    State* state;
    std::promise<void> done;
  } job{state_.get(), {}};
  auto finished = job.done.get_future();
  // The running loop's thread owns the context, so the job is queued there and cannot overlap a
  // handler that uses the same State.
  g_main_context_invoke(
      context_,
      +[](gpointer data) -> gboolean {
        auto* queued = static_cast<Job*>(data);
        queued->state->complete_unlock_prompts();
        // Must stay last: it releases the waiting thread, whose stack holds the job.
        queued->done.set_value();
        return G_SOURCE_REMOVE;
      },
      &job);
  finished.wait();
}

}  // namespace brisel::test
