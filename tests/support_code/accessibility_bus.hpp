#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support_code/child_process.hpp"
#include "support_code/temp_dir.hpp"

using GMainLoop = struct _GMainLoop;

namespace brisel::test {

// An accessibility bus of the test's own: a session bus that activates nothing, in a temporary
// folder, with at-spi-bus-launcher and at-spi2-registryd on it. While the object lives the
// test's DBUS_SESSION_BUS_ADDRESS points at that session bus (applications started afterwards
// find the accessibility bus through it, or through the X root window when DISPLAY is set
// first); it is restored afterwards. All three daemons are stopped by their process ids.
class AccessibilityBus {
 public:
  AccessibilityBus();
  ~AccessibilityBus();
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;

  // Whether dbus-daemon, at-spi-bus-launcher and at-spi2-registryd are installed.
  static bool available();

  // Empty when the bus came up, else what went wrong.
  [[nodiscard]] const std::string& error() const { return error_; }
  // The accessibility bus's own address, for AT_SPI_BUS_ADDRESS; empty when it did not come up.
  [[nodiscard]] const std::string& address() const { return a11y_address_; }

 private:
  void start();

  TempDir folder_;
  std::optional<std::string> saved_address_;
  std::optional<ChildProcess> session_bus_;
  std::optional<ChildProcess> launcher_;
  std::optional<ChildProcess> registry_;
  std::string a11y_address_;
  std::string error_;
};

// A thread that runs the GLib default main context, as GTK's main loop does in the program:
// where code that posts to the main loop gets its work done. Stopped and joined on destruction.
class DefaultMainLoopThread {
 public:
  DefaultMainLoopThread();
  ~DefaultMainLoopThread();
  DefaultMainLoopThread(const DefaultMainLoopThread&) = delete;
  DefaultMainLoopThread& operator=(const DefaultMainLoopThread&) = delete;

 private:
  GMainLoop* loop_;
  std::thread thread_;
};

}  // namespace brisel::test
