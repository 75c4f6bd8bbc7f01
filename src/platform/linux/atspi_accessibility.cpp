#include "platform/linux/atspi_accessibility.hpp"

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace brisel::platform::linux_desktop {

namespace {

// How long the look for the accessibility bus waits for the session bus to answer.
constexpr int bus_probe_timeout_ms = 1'000;
// How many elements the search for the focused one visits when the application offers no
// collection search.
constexpr int max_visited_elements = 2'000;

// Queues `run` on the default main context, always through the loop: never run by whichever
// thread happens to be free to acquire that context, as g_main_context_invoke would when the
// GTK main loop is not running. `destroy` frees `data` afterwards, also when it never runs.
void post_to_main_context(GSourceFunc run, gpointer data, GDestroyNotify destroy) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run, data, destroy);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

// Drops a reference on the main context, where every libatspi object lives: at once when
// already there, else queued (and never dropped once the main loop has ended).
void release_on_main_context(gpointer object) {
  if (g_main_context_is_owner(g_main_context_default())) {
    g_object_unref(object);
    return;
  }
  post_to_main_context(
      [](gpointer data) -> gboolean {
        g_object_unref(data);
        return G_SOURCE_REMOVE;
      },
      object, nullptr);
}

struct GObjectUnref {
  void operator()(gpointer object) const { release_on_main_context(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// A GError out-parameter that frees what it receives.
class ErrorSlot {
 public:
  GError** out() { return &error_; }
  [[nodiscard]] bool failed() const { return error_ != nullptr; }
  ~ErrorSlot() {
    if (error_ != nullptr) g_error_free(error_);
  }
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;

 private:
  GError* error_ = nullptr;
};

// Runs `work` on the default main context and answers its result, or none when the main loop
// did not run it within `wait`. Runs inline on the thread that owns that context.
template <class T>
std::optional<T> on_main_context(std::function<T()> work, std::chrono::milliseconds wait) {
  GMainContext* main = g_main_context_default();
  if (g_main_context_is_owner(main)) {
    return work();
  }
  struct Job {
    std::function<T()> work;
    std::mutex mutex;
    std::condition_variable done;
    std::optional<T> result;
    bool abandoned = false;
  };
  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  auto holder = std::make_unique<std::shared_ptr<Job>>(job);
  post_to_main_context(
      [](gpointer data) -> gboolean {
        Job& running = **static_cast<std::shared_ptr<Job>*>(data);
        {
          const std::lock_guard lock(running.mutex);
          if (running.abandoned) return G_SOURCE_REMOVE;
        }
        T result = running.work();
        const std::lock_guard lock(running.mutex);
        running.result = std::move(result);
        running.done.notify_all();
        return G_SOURCE_REMOVE;
      },
      holder.release(),
      [](gpointer data) {
        std::unique_ptr<std::shared_ptr<Job>>(static_cast<std::shared_ptr<Job>*>(data)).reset();
      });
  std::unique_lock lock(job->mutex);
  if (!job->done.wait_for(lock, wait, [&] { return job->result.has_value(); })) {
    job->abandoned = true;
    return std::nullopt;
  }
  return std::move(job->result);
}

// Whether an accessibility bus answers, asked without libatspi (whose own look has no time
// limit) and off the main loop. Looked at until the first connection succeeds.
bool accessibility_bus_answers() {
  if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS");
      address != nullptr && *address != '\0') {
    return true;
  }
  ErrorSlot error;
  gchar* session = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
  if (session == nullptr) return false;
  GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
      session,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.out()));
  g_free(session);
  if (!connection) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      connection.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, bus_probe_timeout_ms, nullptr,
      error.out());
  (void)g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

// Connects libatspi once; on the main context. Its start-up is one-shot, so it is only asked
// once a bus is known to answer.
bool atspi_ready(std::chrono::milliseconds call_timeout) {
  if (atspi_is_initialized()) return true;
  if (atspi_get_a11y_bus() == nullptr) return false;
  // No longer start-up grace per application: every call is bounded alike.
  atspi_set_timeout(static_cast<gint>(call_timeout.count()), 0);
  return atspi_init() <= 1;
}

bool has_state(AtspiAccessible* element, AtspiStateType state) {
  GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(element));
  return states && atspi_state_set_contains(states.get(), state);
}

GObjectPtr<AtspiAccessible> child_at(AtspiAccessible* parent, gint index) {
  ErrorSlot error;
  return GObjectPtr<AtspiAccessible>(
      atspi_accessible_get_child_at_index(parent, index, error.out()));
}

gint child_count(AtspiAccessible* parent) {
  ErrorSlot error;
  const gint count = atspi_accessible_get_child_count(parent, error.out());
  return error.failed() ? 0 : count;
}

// The registered application whose process is `pid`.
GObjectPtr<AtspiAccessible> application_of(std::int32_t pid) {
  GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return nullptr;
  const gint count = child_count(desktop.get());
  for (gint index = 0; index < count; ++index) {
    auto application = child_at(desktop.get(), index);
    if (!application) continue;
    ErrorSlot error;
    const guint process = atspi_accessible_get_process_id(application.get(), error.out());
    if (!error.failed() && static_cast<std::int32_t>(process) == pid) return application;
  }
  return nullptr;
}

// The focused element through the application's collection search: one bus call.
GObjectPtr<AtspiAccessible> focused_by_collection(AtspiAccessible* application) {
  GObjectPtr<AtspiCollection> collection(atspi_accessible_get_collection_iface(application));
  if (!collection) return nullptr;
  GArray* wanted = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
  const AtspiStateType focused = ATSPI_STATE_FOCUSED;
  g_array_append_val(wanted, focused);
  GObjectPtr<AtspiStateSet> states(atspi_state_set_new(wanted));
  g_array_free(wanted, TRUE);
  GObjectPtr<AtspiMatchRule> rule(atspi_match_rule_new(
      states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
      ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
  ErrorSlot error;
  GArray* matches = atspi_collection_get_matches(
      collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, error.out());
  if (matches == nullptr) return nullptr;
  GObjectPtr<AtspiAccessible> found;
  for (guint index = 0; index < matches->len; ++index) {
    auto* element = g_array_index(matches, AtspiAccessible*, index);
    if (!found) {
      found.reset(element);
    } else {
      g_object_unref(element);
    }
  }
  g_array_free(matches, TRUE);
  return found;
}

// The focused element by walking the shown part of the tree, a bounded number of elements.
GObjectPtr<AtspiAccessible> focused_by_walk(AtspiAccessible* element, int& budget) {
  if (--budget < 0) return nullptr;
  const gint count = child_count(element);
  for (gint index = 0; index < count && budget >= 0; ++index) {
    auto child = child_at(element, index);
    if (!child || !has_state(child.get(), ATSPI_STATE_SHOWING)) continue;
    if (has_state(child.get(), ATSPI_STATE_FOCUSED)) return child;
    if (has_state(child.get(), ATSPI_STATE_MANAGES_DESCENDANTS)) continue;
    if (auto found = focused_by_walk(child.get(), budget)) return found;
  }
  return nullptr;
}

// A focused element with text that the user edits: an editable text or a password field.
struct FoundField {
  GObjectPtr<AtspiAccessible> element;
  std::string bus_name;
  std::string path;
  bool password = false;
};

std::optional<FoundField> find_focused_field(std::int32_t pid, std::chrono::milliseconds timeout) {
  if (!atspi_ready(timeout)) return std::nullopt;
  auto application = application_of(pid);
  if (!application) return std::nullopt;
  auto element = focused_by_collection(application.get());
  if (!element) {
    int budget = max_visited_elements;
    element = focused_by_walk(application.get(), budget);
  }
  if (!element) return std::nullopt;
  GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(element.get()));
  if (!text) return std::nullopt;
  ErrorSlot error;
  const bool password =
      atspi_accessible_get_role(element.get(), error.out()) == ATSPI_ROLE_PASSWORD_TEXT;
  if (error.failed() || (!password && !has_state(element.get(), ATSPI_STATE_EDITABLE))) {
    return std::nullopt;
  }
  const auto* object = ATSPI_OBJECT(element.get());
  if (object->app == nullptr || object->app->bus_name == nullptr || object->path == nullptr) {
    return std::nullopt;
  }
  return FoundField{.element = std::move(element),
                    .bus_name = object->app->bus_name,
                    .path = object->path,
                    .password = password};
}

// Whether the application still holds its name on the accessibility bus. libatspi answers
// some calls to an application that has gone away with empty values and no error, so a read
// only counts when the application is still there after it.
bool application_alive(const std::string& bus_name, std::chrono::milliseconds timeout) {
  DBusConnection* bus = atspi_get_a11y_bus();
  if (bus == nullptr) return false;
  DBusMessage* question = dbus_message_new_method_call(
      "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner");
  if (question == nullptr) return false;
  const char* name = bus_name.c_str();
  dbus_message_append_args(question, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(
      bus, question, static_cast<int>(timeout.count()), &error);
  dbus_message_unref(question);
  dbus_bool_t has_owner = FALSE;
  if (reply != nullptr) {
    if (!dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &has_owner, DBUS_TYPE_INVALID)) {
      has_owner = FALSE;
    }
    dbus_message_unref(reply);
  }
  dbus_error_free(&error);
  return has_owner != FALSE;
}

// The length of valid UTF-8 text in UTF-16 code units.
std::size_t utf16_units(const gchar* text) {
  std::size_t units = 0;
  for (const gchar* at = text; *at != '\0'; at = g_utf8_next_char(at)) {
    units += g_utf8_get_char(at) > 0xFFFFU ? 2 : 1;
  }
  return units;
}

std::optional<std::string> read_text(AtspiAccessible* element) {
  GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(element));
  if (!text) return std::nullopt;
  ErrorSlot count_error;
  const gint count = atspi_text_get_character_count(text.get(), count_error.out());
  // Characters never outnumber UTF-16 units, so a field over the bound is left unfetched.
  if (count_error.failed() || count < 0 ||
      static_cast<std::size_t>(count) > max_field_utf16_units) {
    return std::nullopt;
  }
  ErrorSlot error;
  gchar* value = atspi_text_get_text(text.get(), 0, count, error.out());
  if (value == nullptr || error.failed()) {
    g_free(value);
    return std::nullopt;
  }
  std::optional<std::string> result;
  // The field may have grown between the two calls, and characters beyond the Basic
  // Multilingual Plane count twice against the bound.
  if (g_utf8_validate(value, -1, nullptr) && utf16_units(value) <= max_field_utf16_units) {
    result = value;
  }
  g_free(value);
  return result;
}

// Where the caret is: the end of the selection when there is one, else the caret offset.
std::optional<std::size_t> read_caret(AtspiAccessible* element) {
  GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(element));
  if (!text) return std::nullopt;
  ErrorSlot selections_error;
  if (atspi_text_get_n_selections(text.get(), selections_error.out()) > 0 &&
      !selections_error.failed()) {
    ErrorSlot error;
    AtspiRange* range = atspi_text_get_selection(text.get(), 0, error.out());
    if (range != nullptr && !error.failed()) {
      const gint end = std::max(range->start_offset, range->end_offset);
      g_free(range);
      if (end >= 0) return static_cast<std::size_t>(end);
    }
    g_free(range);
  }
  ErrorSlot error;
  const gint caret = atspi_text_get_caret_offset(text.get(), error.out());
  if (error.failed() || caret < 0) return std::nullopt;
  return static_cast<std::size_t>(caret);
}

class AtspiField final : public AccessibleField {
 public:
  AtspiField(FoundField found, const AtspiAccessibility::Options& options)
      : element_(found.element.release(), GObjectUnref{}),
        bus_name_(std::move(found.bus_name)),
        path_(std::move(found.path)),
        password_(found.password),
        timeout_(options.call_timeout),
        wait_(options.wait) {}

  bool is_password() override { return password_; }

  std::optional<std::string> text() override { return read_while_alive(read_text); }

  std::optional<std::size_t> caret() override { return read_while_alive(read_caret); }

  [[nodiscard]] bool same_element(const AccessibleField& other) const override {
    const auto* field = dynamic_cast<const AtspiField*>(&other);
    return field != nullptr && field->bus_name_ == bus_name_ && field->path_ == path_;
  }

 private:
  // Reads on the main context; a password field is never read, and a read counts only when
  // the application is still there after it.
  template <class T>
  std::optional<T> read_while_alive(std::optional<T> (*read)(AtspiAccessible*)) const {
    if (password_) return std::nullopt;
    return on_main_context<std::optional<T>>(
               [read, element = element_, bus_name = bus_name_,
                timeout = timeout_]() -> std::optional<T> {
                 auto value = read(element.get());
                 if (!application_alive(bus_name, timeout)) return std::nullopt;
                 return value;
               },
               wait_)
        .value_or(std::nullopt);
  }

  // Only used on the main context; its reference is dropped there. Shared with reads that
  // may still run after a caller stopped waiting for them.
  std::shared_ptr<AtspiAccessible> element_;
  std::string bus_name_;
  std::string path_;
  bool password_;
  std::chrono::milliseconds timeout_;
  std::chrono::milliseconds wait_;
};

// Whether the libatspi connection is up; only set, never cleared, as libatspi keeps it.
std::atomic<bool>& libatspi_connected() {
  static std::atomic<bool> connected{false};
  return connected;
}

}  // namespace

AtspiAccessibility::AtspiAccessibility(Options options) : options_(std::move(options)) {}

std::unique_ptr<AccessibleField> AtspiAccessibility::focused_field() {
  const std::int32_t pid = options_.frontmost_pid ? options_.frontmost_pid() : 0;
  // This program's own windows are not watched: they would be asked from their own main loop.
  if (pid <= 0 || pid == static_cast<std::int32_t>(::getpid())) return nullptr;
  if (!libatspi_connected().load() && !accessibility_bus_answers()) return nullptr;
  const auto timeout = options_.call_timeout;
  auto found = on_main_context<std::optional<FoundField>>(
      [pid, timeout] {
        auto field = find_focused_field(pid, timeout);
        if (atspi_is_initialized()) libatspi_connected().store(true);
        return field;
      },
      options_.wait);
  if (!found || !*found) return nullptr;
  return std::make_unique<AtspiField>(std::move(**found), options_);
}

}  // namespace brisel::platform::linux_desktop
