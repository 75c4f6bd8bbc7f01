#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brisel::state {

// What the application state needs of the application shell: events to every page and the
// few window operations behind bringing the main window forward. The shell carries window
// work out on the main thread, so these may be called from any thread. Failures are not
// reported: every caller would ignore them.
class AppEvents {
 public:
  virtual ~AppEvents() = default;

  // Sends an event ("brisel://account") with a JSON payload ("null") to every page.
  virtual void emit(std::string_view event, std::string payload_json) = 0;

  // Window operations by label ("main", "overlay", "briselbar", "scratchpad").
  virtual bool window_exists(std::string_view label) = 0;
  virtual void unminimize_window(std::string_view label) = 0;
  virtual void show_window(std::string_view label) = 0;
  virtual void focus_window(std::string_view label) = 0;

  // Shows the application itself, as the desktop shows an application that was hidden.
  virtual void show_application() = 0;
};

// Tells every page to fetch the snapshot again: "brisel://account" with the payload null.
void emit_account_changed(AppEvents& events);

// Unminimizes, shows and focuses the main window when it exists, then shows the application.
void show_main_window(AppEvents& events);

// A second launch of the program: its arguments and working folder are ignored and the main
// window comes forward.
void single_instance_callback(AppEvents& events, const std::vector<std::string>& arguments,
                              const std::string& working_directory);

}  // namespace brisel::state
