#pragma once

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "build_paths.hpp"
#include "desktop_parts.hpp"
#include "support_code/child_process.hpp"
#include "support_code/devservice_process.hpp"
#include "support_code/pulse_daemon.hpp"
#include "support_code/session_keyring.hpp"
#include "support_code/xvfb_server.hpp"

#if defined(BRISEL_TEXT_FIELD_APP) && defined(BRISEL_DESKTOP_PROBE)
namespace brisel::bench {

// The default build's service origin.
inline constexpr std::uint16_t program_service_port = 47801;

// Everything the real program needs on a desktop of its own but the program: an X server (this
// process's display from then on), a session (session bus, keyring, XDG folders), a desktop's
// tray watcher, a sound server whose default microphone is fed a tone, the development service on
// the port the program talks to, the program signed in to it through its secrets file (and with
// `settings_json`, when not empty, as its settings file), and a GTK text field with the focus.
// `error` says what did not start, when something did not; the parts started before it stay.
struct ProgramDesk {
  explicit ProgramDesk(const std::string& settings_json = "") {
    try {
      error = start(settings_json);
    } catch (const std::exception& failure) {
      error = failure.what();
    }
  }

  [[nodiscard]] std::filesystem::path data_folder() const {
    return session->data_home() / "com.parlwise.brisel";
  }

  std::string error;
  std::optional<test::XvfbServer> x_server;
  std::optional<test::SessionKeyring> session;
  std::optional<test::ChildProcess> tray_watcher;
  std::optional<test::PulseDaemon> pulse;
  std::optional<test::ToneWriter> tone;
  std::optional<test::DevService> service;
  std::optional<test::ChildProcess> field;

 private:
  std::string start(const std::string& settings_json) {
    if (!test::XvfbServer::available() || !test::PulseDaemon::binary_available() ||
        !test::SessionKeyring::available()) {
      return "Xvfb, pulseaudio, dbus-daemon and gnome-keyring-daemon are needed";
    }
    x_server.emplace();
    if (!x_server->running()) return "the X server did not start";
    ::setenv("DISPLAY", x_server->display().c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    session.emplace();
    // A desktop's tray watcher on the session bus: the program shows its tray item there.
    tray_watcher.emplace(std::vector<std::string>{BRISEL_DESKTOP_PROBE, "watch"});
    if (!tray_watcher_ready(*tray_watcher)) return "the tray watcher did not start";
    pulse.emplace();
    if (!use_pipe_microphone(*pulse)) return "the sound server did not start";
    tone.emplace(pulse->pipe_path("mic"), 16'000, 1, 440.0, 0.2);
    try {
      service.emplace(std::vector<std::string>{"--port", std::to_string(program_service_port)});
    } catch (const std::exception& failure) {
      // In the run's own network the port is free; outside it another service may hold it.
      return std::string(failure.what()) + " on port " + std::to_string(program_service_port) +
             ", which the program talks to: does another development service hold it?";
    }
    std::filesystem::create_directories(data_folder());
    std::ofstream(data_folder() / "secrets.json")
        << R"({"accessToken":")" << service->issue_token() << R"("})";
    if (!settings_json.empty()) std::ofstream(data_folder() / "settings.json") << settings_json;
    field.emplace(std::vector<std::string>{BRISEL_TEXT_FIELD_APP});
    if (!focus_text_field(*field)) return "the text field did not start";
    return "";
  }
};

}  // namespace brisel::bench
#endif
