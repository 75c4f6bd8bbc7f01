/*
 * Brings up a private accessibility bus in three stages: a session bus, the launcher that hands
 * out the accessibility bus's address, and the registry on that bus. Each stage needs the one
 * before it, so a failure leaves its reason in error_ and the later stages unstarted.
 * DBUS_SESSION_BUS_ADDRESS belongs to the whole process: it is changed midway and put back by the
 * destructor. Separately, DefaultMainLoopThread runs GLib's default main context on a thread of
 * its own.
 */
#include "support_code/accessibility_bus.hpp"

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace brisel::test {
namespace {

using namespace std::chrono_literals;

// Both daemons are looked for at these full paths and not through PATH, so available() is false on
// a system that installs them elsewhere.
constexpr const char* launcher_program = "/usr/libexec/at-spi-bus-launcher";
constexpr const char* registry_program = "/usr/libexec/at-spi2-registryd";
// Holds for each of the three waits on its own, so a slow start can take about three times as
// long.
constexpr auto start_limit = 20s;

// A session bus that only carries messages: no service is ever activated on it.
std::string quiet_bus_config(const std::filesystem::path& folder) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:dir=" +
         folder.string() +
         "</listen><auth>EXTERNAL</auth>"
         "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
         "</busconfig>\n";
}

// The answer of a method without arguments that returns one string; none on any failure.
std::optional<std::string> call_for_string(const std::string& address, const char* destination,
                                           const char* path, const char* interface,
                                           const char* method, GVariant* arguments) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) {
    g_error_free(error);
    // Arguments fresh from g_variant_new carry a floating reference that the call below would take
    // over. No call is made here, so it is sunk and dropped.
    if (arguments != nullptr) g_variant_unref(g_variant_ref_sink(arguments));
    return std::nullopt;
  }
  GVariant* reply =
      g_dbus_connection_call_sync(connection, destination, path, interface, method, arguments,
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 2'000, nullptr, &error);
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  if (reply == nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  std::optional<std::string> answer;
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
    const gchar* text = nullptr;
    // The & borrows the string from the reply, so it has to be copied into the answer before the
    // reply is released.
    g_variant_get(reply, "(&s)", &text);
    answer = text;
  } else if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) {
    gboolean yes = FALSE;
    g_variant_get(reply, "(b)", &yes);
    answer = yes != FALSE ? "true" : "false";
  }
  g_variant_unref(reply);
  return answer;
}

template <class Condition>
bool wait_until(Condition condition) {
  // The deadline is checked only between tries: a condition that blocks, such as a call with its
  // two-second timeout, can overrun it by that much.
  const auto deadline = std::chrono::steady_clock::now() + start_limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

}  // namespace

bool AccessibilityBus::available() {
  return program_exists("dbus-daemon") && std::filesystem::exists(launcher_program) &&
         std::filesystem::exists(registry_program);
}

AccessibilityBus::AccessibilityBus() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_address_ = address;
  // Catching here lets the constructor finish. If the exception left it, the destructor would not
  // run and a changed session bus address would stay in the environment.
  try {
    start();
  } catch (const std::exception& failure) {
    error_ = failure.what();
  }
}

void AccessibilityBus::start() {
  const auto config = folder_.path() / "session.conf";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the daemon reads it.
  std::ofstream(config) << quiet_bus_config(folder_.path());
  // --nofork keeps the daemon our direct child, so that stopping by process id reaches it. The
  // address goes to descriptor 1, the pipe that read_line reads.
  session_bus_.emplace(std::vector<std::string>{"dbus-daemon", "--nofork", "--print-address=1",
                                                "--config-file=" + config.string()});
  const auto session = session_bus_->read_line(start_limit);
  if (!session) {
    error_ = "dbus-daemon printed no address";
    return;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", session->c_str(), 1);
  // The launcher puts the bus's socket in the user's runtime folder: in a folder of the test's
  // own, so that tests running at once each have a bus of their own.
  launcher_.emplace(std::vector<std::string>{launcher_program, "--launch-immediately", "--a11y=1"},
                    std::vector<std::string>{"XDG_RUNTIME_DIR=" + folder_.path().string()});
  std::string a11y_address;
  if (!wait_until([&] {
        auto answer = call_for_string(*session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                      "GetAddress", nullptr);
        // An empty address counts as not ready yet, and the polling goes on.
        if (answer && !answer->empty()) a11y_address = *answer;
        return !a11y_address.empty();
      })) {
    error_ = "at-spi-bus-launcher did not answer";
    return;
  }
  registry_.emplace(std::vector<std::string>{registry_program});
  if (!wait_until([&] {
        // A failed call gives an empty optional, which is unequal to "true" just as the answer
        // "false" is, so both mean another try. The argument is built anew each time because a
        // call uses it up.
        return call_for_string(a11y_address, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner",
                               g_variant_new("(s)", "org.a11y.atspi.Registry")) == "true";
      })) {
    error_ = "at-spi2-registryd did not come up";
    return;
  }
  // Set only after the last stage, so a non-empty address means that the registry has its name on
  // the bus.
  a11y_address_ = a11y_address;
}

AccessibilityBus::~AccessibilityBus() {
  // Stopped in reverse order of starting, so that each daemon goes before the bus it talks to.
  // Resetting one that was never started does nothing.
  registry_.reset();
  launcher_.reset();
  session_bus_.reset();
  if (saved_address_) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_address_->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

// The thread gets its own copy of the pointer. loop_ has to stay declared before thread_, since
// members are initialised in that order and the thread uses the loop at once.
DefaultMainLoopThread::DefaultMainLoopThread()
    : loop_(g_main_loop_new(g_main_context_default(), FALSE)),
      thread_([loop = loop_] { g_main_loop_run(loop); }) {}

DefaultMainLoopThread::~DefaultMainLoopThread() {
  // Quit from inside the loop, so that a quit before the loop started running is not lost.
  g_main_context_invoke(
      g_main_context_default(),
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  thread_.join();
  g_main_loop_unref(loop_);
}

}  // namespace brisel::test
