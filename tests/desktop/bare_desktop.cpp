/*
 * Sets up an isolated X display, session bus and home folder, then runs the real program and small
 * probe processes against them. BareDesktop prepares the folders and one environment list, and
 * each launch hands the program a copy of that list. RunningProgram gathers the program's output
 * in a log that tests search for lines. TrayWatcher keeps a probe running and reads its
 * registrations, while window counts and menu clicks each start a short-lived probe. A tray
 * watcher must be up before the program starts if the program is to find a tray.
 */
#include "desktop/bare_desktop.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "build_paths.hpp"
#include "support_code/sign_in_browser.hpp"

namespace brisel::test {

// The exec replaces the shell with the program, so the child's pid and exit status are the
// program's own. Standard error joins standard output in the one log.
RunningProgram::RunningProgram(const std::vector<std::string>& environment)
    : process({"/bin/sh", "-c", "exec \"$0\" 2>&1", BRISEL_PROGRAM}, environment) {}

std::optional<std::size_t> RunningProgram::wait_for(const std::string& text, std::size_t from,
                                                    std::chrono::milliseconds timeout) {
  return log.wait_for([&](const std::string& line) { return line.find(text) != std::string::npos; },
                      from, timeout);
}

bool RunningProgram::started() {
  return wait_for("test report overlay: listening", 0, std::chrono::seconds(60)).has_value();
}

bool BareDesktop::available() { return XvfbServer::available() && program_exists("dbus-daemon"); }

BareDesktop::BareDesktop() {
  if (!x_server_.running()) throw std::runtime_error("Xvfb did not start");
  const auto& home = home_.path();
  // The state folder is not made here, although XDG_STATE_HOME will name it.
  for (const auto* folder : {"run", "data", "config", "cache"}) {
    std::filesystem::create_directories(home / folder);
  }
  ::chmod((home / "run").c_str(), 0700);
  std::filesystem::create_directories(data_folder());
  // This process talks to the same display and bus (the probes, XTest).
  ::setenv("DISPLAY", x_server_.display().c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
  environment_ = {"HOME=" + home.string(),
                  "XDG_RUNTIME_DIR=" + (home / "run").string(),
                  "XDG_DATA_HOME=" + (home / "data").string(),
                  "XDG_CONFIG_HOME=" + (home / "config").string(),
                  "XDG_CACHE_HOME=" + (home / "cache").string(),
                  "XDG_STATE_HOME=" + (home / "state").string(),
                  "DISPLAY=" + x_server_.display(),
                  "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
                  "GDK_BACKEND=x11",
                  "NO_AT_BRIDGE=1",
                  "LANGUAGE=en",
                  "LANG=C.UTF-8"};
}

std::filesystem::path BareDesktop::data_folder() const {
  return home_.path() / "data" / "com.parlwise.brisel";
}

std::filesystem::path BareDesktop::single_instance_socket() const {
  return home_.path() / "run" / "com.parlwise.brisel.socket";
}

void BareDesktop::install_clicking_browser(const std::filesystem::path& page) const {
  const auto applications = home_.path() / "data" / "applications";
  std::filesystem::create_directories(applications);
  std::string command;
  // Quoting keeps an argument with spaces whole: the arguments a and b c become "a" "b c" followed
  // by %u, which the launcher replaces with the link.
  for (const auto& argument : clicking_browser(page)) command += '"' + argument + "\" ";
  std::ofstream(applications / "brisel-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
      << "Exec=" << command << "%u\n"
      << "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(home_.path() / "config" / "mimeapps.list")
      << "[Default Applications]\n"
      << "x-scheme-handler/http=brisel-test-browser.desktop\n"
      << "x-scheme-handler/https=brisel-test-browser.desktop\n";
}

std::unique_ptr<RunningProgram> BareDesktop::launch(
    const std::vector<std::string>& environment) const {
  auto all = environment_;
  all.insert(all.end(), environment.begin(), environment.end());
  return std::make_unique<RunningProgram>(all);
}

// Runs with the desktop's own environment, without additions given to an earlier launch.
std::optional<int> BareDesktop::launch_again() const {
  RunningProgram second(environment_);
  return second.process.wait_for_exit(desktop_patience);
}

int BareDesktop::shown(const std::string& title) {
  ChildProcess probe({BRISEL_DESKTOP_PROBE, "count", title});
  const auto line = probe.read_line(std::chrono::seconds(10));
  // The probe prints nothing when it cannot open the display, so -1 means no answer and 0 means no
  // such window.
  return line ? std::stoi(*line) : -1;
}

// process_ is declared before watching_, so the probe is running when its first line is read.
TrayWatcher::TrayWatcher()
    : process_({BRISEL_DESKTOP_PROBE, "watch"}),
      watching_(process_.read_line(desktop_patience) == "watching") {}

std::optional<std::string> TrayWatcher::next_item(std::chrono::milliseconds timeout) {
  return item_of(std::nullopt, timeout);
}

std::optional<std::string> TrayWatcher::item_of(std::optional<pid_t> client,
                                                std::chrono::milliseconds timeout) {
  const auto item = next_tray_item(process_, client, timeout);
  if (!item) return std::nullopt;
  return item->bus + " " + item->path;
}

bool TrayWatcher::click(const std::string& item, const std::string& label) {
  // The first space ends the bus name: ":1.5 /StatusNotifierItem" splits into ":1.5" and
  // "/StatusNotifierItem".
  const auto space = item.find(' ');
  ChildProcess probe(
      {BRISEL_DESKTOP_PROBE, "click", item.substr(0, space), item.substr(space + 1), label});
  // The probe exits with 1 when no entry has the label, but with 0 when a click goes unanswered
  // because the program quit.
  return probe.wait_for_exit(std::chrono::seconds(10)) == 0;
}

}  // namespace brisel::test
