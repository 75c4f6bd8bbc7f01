#pragma once

// A bare desktop for the real program: Xvfb and a session bus of the test's own, no window
// manager, tray, keyring or sound server unless the test adds one, and the program's folders in
// a temporary home. The tests include this header before any X11 header (see program_desktop.hpp).
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support_code/child_process.hpp"
#include "support_code/program_desktop.hpp"
#include "support_code/stand_in_secret_service.hpp"
#include "support_code/temp_dir.hpp"
#include "support_code/xvfb_server.hpp"

namespace brisel::test {

// The program running on a bare desktop, its output read line by line.
struct RunningProgram {
  RunningProgram(const std::vector<std::string>& environment);
  // Waits for a line from `from` on that contains `text`; its index.
  std::optional<std::size_t> wait_for(const std::string& text, std::size_t from = 0,
                                      std::chrono::milliseconds timeout = desktop_patience);
  // Waits until start-up is done, which the overlay page's report that it listens shows.
  bool started();

  ChildProcess process;
  LineLog log{process};
};

class BareDesktop {
 public:
  BareDesktop();
  BareDesktop(const BareDesktop&) = delete;
  BareDesktop& operator=(const BareDesktop&) = delete;

  // Whether Xvfb and dbus-daemon are installed.
  static bool available();

  [[nodiscard]] const std::string& bus_address() const { return bus_.address(); }
  [[nodiscard]] std::filesystem::path data_folder() const;
  [[nodiscard]] std::filesystem::path single_instance_socket() const;

  // Makes the test's clicking browser (click_sign_in.sh) the default handler of web links; it
  // writes the page it ends on to `page`.
  void install_clicking_browser(const std::filesystem::path& page) const;

  // Starts the program; `environment` ("NAME=value") comes on top of the desktop's.
  [[nodiscard]] std::unique_ptr<RunningProgram> launch(
      const std::vector<std::string>& environment = {}) const;
  // Starts the program a second time and waits for it to end; its exit status.
  [[nodiscard]] std::optional<int> launch_again() const;

  // How many shown top-level windows have this title.
  static int shown(const std::string& title);

 private:
  TempDir home_;
  XvfbServer x_server_;
  PrivateSessionBus bus_;
  std::vector<std::string> environment_;
};

// A StatusNotifier watcher (the tray host of a panel), started by the test.
class TrayWatcher {
 public:
  // Returns once the watcher owns its name on the bus (or could not).
  TrayWatcher();
  [[nodiscard]] bool watching() const { return watching_; }
  // Waits for the next tray item to register: "<bus name> <object path>", or none.
  std::optional<std::string> next_item(std::chrono::milliseconds timeout = desktop_patience);
  // The same, for the next item that the process `client` registered.
  std::optional<std::string> item_of(std::optional<pid_t> client,
                                     std::chrono::milliseconds timeout = desktop_patience);
  // Stops or resumes the watcher (SIGSTOP, SIGCONT), as a loaded machine leaves it unscheduled.
  void signal(int number) const { process_.signal(number); }
  // Clicks the item's menu entry with this label.
  static bool click(const std::string& item, const std::string& label);

 private:
  ChildProcess process_;
  bool watching_ = false;
};

}  // namespace brisel::test
