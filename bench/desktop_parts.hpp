#pragma once

#include <chrono>
#include <string>

#include "support_code/child_process.hpp"
#include "support_code/dictation_rig.hpp"
#include "support_code/pulse_daemon.hpp"

namespace brisel::bench {

// Makes a pipe microphone (16 kHz mono) the sound server's default source and points this
// process, and the programs it starts, at the server. False when the server refuses.
inline bool use_pipe_microphone(test::PulseDaemon& pulse) {
  if (!pulse.error().empty() || !pulse.add_pipe_source("mic", "Bench Mic", 16'000, 1) ||
      pulse.pactl({"set-default-source", "mic"}).status != 0) {
    return false;
  }
  pulse.use_in_this_process();
  return true;
}

// Waits for the text field to be shown and makes it the focused window. False when it is not.
inline bool focus_text_field(test::ChildProcess& field) {
  const auto ready = field.read_line(std::chrono::seconds(10));
  return ready && ready->starts_with("READY ") &&
         test::activate_window(std::stoul(ready->substr(6)));
}

// Waits until a desktop's tray watcher (desktop_probe watch) holds its name on the session bus:
// a program that finds no watcher opens its main window in place of a tray item. False when it
// does not within 10 s.
inline bool tray_watcher_ready(test::ChildProcess& watcher) {
  return watcher.read_line(std::chrono::seconds(10)) == "watching";
}

}  // namespace brisel::bench
