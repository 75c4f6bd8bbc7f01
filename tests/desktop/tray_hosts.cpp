// The real program on desktops with different trays, under Xvfb in the sanitizer build: a panel
// with a StatusNotifier watcher, one whose watcher comes late or goes away and comes back, an
// XEmbed system tray without a watcher, and no tray at all. Each start has a stored sign-in and
// both input grants (Xvfb's XTEST and XInput), so the main window stays hidden unless the
// program shows it in the place of a missing tray.
#include "desktop/bare_desktop.hpp"
// After GoogleTest (through the harness): Xlib defines None, which GoogleTest uses as a name.
#include <signal.h>

#include <fstream>

#include "build_paths.hpp"
#include "support_code/desktop_input.hpp"

namespace brisel::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* main_title = "Parlwise Brisel";
constexpr const char* no_tray_line = "no tray on this desktop: ";

class TrayHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!BareDesktop::available()) GTEST_SKIP() << "Xvfb and dbus-daemon are needed";
    desktop_ = std::make_unique<BareDesktop>();
    // A stored sign-in of an older file; no keyring runs, so its token is the one used.
    std::ofstream(desktop_->data_folder() / "secrets.json")
        << R"({"accessToken": "stored-token", "user": null})";
  }

  void TearDown() override {
    if (HasFailure() && program_) std::cerr << "--- program log ---\n" << program_->log.text();
  }

  void start() {
    program_ = desktop_->launch();
    ASSERT_TRUE(program_->started()) << "the program did not start";
  }

  // Quits through the tray item's menu: the program ends with 0 and lets go of its guard.
  void quit_through(const std::string& item) {
    ASSERT_TRUE(TrayWatcher::click(item, "Quit Parlwise Brisel"));
    expect_quit();
  }

  void expect_quit() {
    EXPECT_EQ(program_->process.wait_for_exit(desktop_patience), 0);
    EXPECT_FALSE(std::filesystem::exists(desktop_->single_instance_socket()));
    expect_no_glib_criticals();
  }

  // GLib reports a misused object (one released after it was freed, say) and goes on: the
  // program's whole output, the tray item's end at quit included, holds no such report. One is
  // the tray library's own: when its session bus connection comes after it saw the watcher, it
  // asks for a watcher proxy without a connection, and the program makes the item again. That
  // order is up to GLib's worker threads, so a report that ended the program would end any run
  // with a watcher at start now and then.
  void expect_no_glib_criticals() {
    ASSERT_TRUE(program_->log.wait_for_end(desktop_patience)) << "the program's output went on";
    constexpr const char* library_race =
        "g_dbus_proxy_new: assertion 'G_IS_DBUS_CONNECTION (connection)' failed";
    for (const auto& line : program_->log.lines_from(0)) {
      if (line.find("-CRITICAL **") == std::string::npos) continue;
      EXPECT_NE(line.find(library_race), std::string::npos) << line;
    }
  }

  // The main window and the notice, both titled with the product name, come up.
  void expect_window_and_notice() {
    EXPECT_TRUE(program_->wait_for(no_tray_line));
    EXPECT_TRUE(eventually([] { return BareDesktop::shown(main_title) == 2; }))
        << "the main window and the notice are not both shown";
  }

  // The items the watcher lists, as a panel reads them: dbus-send's printed reply.
  static std::string registered_items() {
    ChildProcess query(
        {"dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
         "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
         "string:org.kde.StatusNotifierWatcher", "string:RegisteredStatusNotifierItems"});
    std::string reply;
    while (const auto line = query.read_line(10s)) reply += *line + "\n";
    return reply;
  }

  std::unique_ptr<BareDesktop> desktop_;
  std::unique_ptr<RunningProgram> program_;
};

// Without any tray the program keeps running (the tray library's own stand-in used to read
// freed memory here), shows its main window with a notice, once, and brings the window back on
// a second launch; a panel that starts later gets the tray item, and its Quit works.
TEST_F(TrayHosts, NoTrayShowsTheWindowUntilAWatcherArrives) {
  start();
  expect_window_and_notice();

  // The user closes both; the program stays, and a second launch brings the window back.
  ChildProcess({BRISEL_DESKTOP_PROBE, "close", main_title}).wait_for_exit(10s);
  ASSERT_TRUE(eventually([] { return BareDesktop::shown(main_title) <= 1; }));
  ChildProcess({BRISEL_DESKTOP_PROBE, "close", main_title}).wait_for_exit(10s);
  ASSERT_TRUE(eventually([] { return BareDesktop::shown(main_title) == 0; }));
  EXPECT_EQ(desktop_->launch_again(), 0);
  EXPECT_TRUE(eventually([] { return BareDesktop::shown(main_title) == 1; }))
      << "a second launch did not bring the main window back";

  TrayWatcher watcher;
  const auto item = watcher.next_item();
  ASSERT_TRUE(item) << "the tray item did not register with a watcher that came late";
  quit_through(*item);
}

// A watcher at start: the tray item, no window and no notice. The panel goes away (a restart):
// the program survives and shows its window with the notice; the panel comes back and gets the
// item again.
TEST_F(TrayHosts, TheItemFollowsTheWatcherGoingAndComingBack) {
  auto watcher = std::make_unique<TrayWatcher>();
  start();
  ASSERT_TRUE(watcher->next_item()) << "no tray item registered";
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(BareDesktop::shown(main_title), 0);
  EXPECT_FALSE(program_->wait_for(no_tray_line, 0, 0ms));

  watcher.reset();
  expect_window_and_notice();
  // Longer than the tray library's own wait before it would have shown a stand-in of its own.
  std::this_thread::sleep_for(500ms);
  ASSERT_FALSE(program_->process.wait_for_exit(0ms)) << "the program ended";

  watcher = std::make_unique<TrayWatcher>();
  const auto item = watcher->next_item();
  ASSERT_TRUE(item) << "the tray item did not register again";
  // The notice is wrong now and goes; the window stays, the user may be at work in it.
  EXPECT_TRUE(eventually([] { return BareDesktop::shown(main_title) == 1; }))
      << "the notice stayed after the watcher came back";
  quit_through(*item);
}

// A watcher at start, and the tray library's own session bus connection coming only after the
// library saw the watcher (the order GLib's worker threads give now and then on a loaded
// machine): the item still registers, and its menu works.
TEST_F(TrayHosts, TheItemRegistersWhenTheLibrarysConnectionComesLate) {
  TrayWatcher watcher;
  program_ = desktop_->launch({std::string("LD_PRELOAD=") + BRISEL_LATE_TRAY_BUS_PRELOAD});
  ASSERT_TRUE(program_->started()) << "the program did not start";
  const auto item = watcher.next_item();
  ASSERT_TRUE(item) << "no tray item registered";
  quit_through(*item);
}

// The bus delivers a registration even when its client has ended since: a watcher left unscheduled
// for a moment hears a program that has quit after the next one started. The program's item is
// told by its process, not by coming first.
TEST_F(TrayHosts, AnItemOfAClientThatHasEndedIsNotTakenForTheProgramsItem) {
  TrayWatcher watcher;
  ASSERT_TRUE(watcher.watching());
  watcher.signal(SIGSTOP);
  // Sends its registration without waiting for an answer, and ends.
  ChildProcess ended({"dbus-send", "--session", "--type=method_call",
                      "--dest=org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                      "org.kde.StatusNotifierWatcher.RegisterStatusNotifierItem",
                      "string:/org/ended/Item"});
  ASSERT_EQ(ended.wait_for_exit(10s), 0);
  program_ = desktop_->launch();
  watcher.signal(SIGCONT);
  const auto item = watcher.item_of(program_->process.pid());
  ASSERT_TRUE(item) << "the program's tray item did not register";
  // The watcher was told of the ended client's item, and before the program's.
  const auto listed = registered_items();
  const auto space = item->find(' ');
  const auto program_at = listed.find(item->substr(0, space) + item->substr(space + 1));
  EXPECT_TRUE(program_at != std::string::npos && listed.find("/org/ended/Item") < program_at)
      << "the ended client's item was not heard before the program's:\n"
      << listed;
  ASSERT_TRUE(program_->started()) << "the program did not start";
  quit_through(*item);
}

// A watcher missing only for a moment: a panel that starts just after the program at login, or
// one that restarts. The program waits a moment for it: no window and no notice come, and the
// item registers with it.
TEST_F(TrayHosts, AWatcherMissingForAMomentChangesNothing) {
  const auto saw_no_watcher = [](const std::string& line) {
    return line.find("tray: no StatusNotifier watcher") != std::string::npos ||
           line.find(no_tray_line) != std::string::npos;
  };
  for (const bool panel_restarts : {false, true}) {
    SCOPED_TRACE(panel_restarts ? "a panel that restarts" : "a panel that starts just after");
    std::optional<TrayWatcher> watcher;
    std::size_t from = 0;
    if (panel_restarts) {
      watcher.emplace();
      start();
      ASSERT_TRUE(watcher->next_item()) << "no tray item registered";
      from = program_->log.size();
      watcher.reset();
    } else {
      program_ = desktop_->launch();
    }
    ASSERT_TRUE(program_->log.wait_for(saw_no_watcher, from, desktop_patience))
        << "the program did not see the watcher missing";
    watcher.emplace();
    const auto item = watcher->next_item();
    ASSERT_TRUE(item) << "the tray item did not register";
    EXPECT_TRUE(program_->wait_for("tray: a StatusNotifier watcher is on the session bus", from));
    EXPECT_FALSE(program_->wait_for(no_tray_line, 0, 0ms))
        << "the program stood in for a tray that was missing for a moment";
    EXPECT_EQ(BareDesktop::shown(main_title), 0);
    ASSERT_TRUE(program_->started());
    quit_through(*item);
  }
}

// An XEmbed system tray and no watcher: the icon docks there, the window stays hidden, and the
// icon's menu opens with a click and works from the keyboard.
TEST_F(TrayHosts, AnXEmbedTrayGetsTheIconAndItsMenu) {
  ChildProcess tray({BRISEL_DESKTOP_PROBE, "xembed-tray"});
  ASSERT_EQ(tray.read_line(10s), "manager");
  start();
  const auto dock = tray.read_line(desktop_patience);
  ASSERT_TRUE(dock && dock->starts_with("dock ")) << "the icon did not dock";
  int x = 0;
  int y = 0;
  ASSERT_EQ(std::sscanf(dock->c_str(), "dock %d %d", &x, &y), 2);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(BareDesktop::shown(main_title), 0);
  EXPECT_FALSE(program_->wait_for(no_tray_line, 0, 0ms));

  // The first item opens the main window.
  ASSERT_TRUE(point_at(x, y, true));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(tap_key("Down"));
  ASSERT_TRUE(tap_key("Return"));
  EXPECT_TRUE(eventually([] { return BareDesktop::shown(main_title) == 1; }))
      << "the icon's menu did not open the main window";

  // The last item quits.
  ASSERT_TRUE(point_at(x, y, true));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(tap_key("Up"));
  ASSERT_TRUE(tap_key("Return"));
  expect_quit();
}

}  // namespace
}  // namespace brisel::test

int main(int argc, char** argv) { return brisel::test::run_desktop_tests(argc, argv); }
