// get_snapshot and get_history (1,000 entries) answered to a page of the real program, end to
// end through WebKitGTK: a script in the main window's page (page_round_trip.js, run through the
// test builds' page-script hook) calls each command through the page's message handler many
// times and times each call to its parsed answer with performance.now(), which the web engine
// gives to the millisecond. The median comes from groups of calls in a row (their time per
// call), the worst from the single calls, the mean from the time of all calls together. The program
// runs under Xvfb in a desktop session of its own (session bus, keyring, XDG folders) with a
// history of 1,000 entries. It needs a build with the test pages (BRISEL_TEST_PAGES, on in debug
// builds; for release figures configure a release build with -DBRISEL_TEST_PAGES=ON).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "build_paths.hpp"
#include "desktop_parts.hpp"
#include "failure.hpp"
#include "state/history.hpp"
#include "support/json.hpp"
#include "support/uuid.hpp"
#include "support_code/child_process.hpp"
#include "support_code/session_keyring.hpp"
#include "support_code/xvfb_server.hpp"

#if defined(BRISEL_PROGRAM) && defined(BRISEL_TEST_PAGES)
namespace {

using namespace brisel;
using Clock = std::chrono::steady_clock;

constexpr int history_entries = 1'000;  // the most the history keeps

// A history.json of 1,000 recent entries in the program's data folder.
void write_history(const std::filesystem::path& data_home) {
  const auto folder = data_home / "com.parlwise.brisel";
  std::filesystem::create_directories(folder);
  state::HistoryStore store;
  store.path = folder / "history.json";
  store.audio_dir = folder / "audio";
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  for (int i = 0; i < history_entries; ++i) {
    state::HistoryEntry entry;
    entry.id = support::new_uuid_v4();
    entry.text = "This is dictation number " + std::to_string(i) +
                 ", a sentence of the length people usually dictate into a message.";
    entry.rawText = "this is dictation number " + std::to_string(i);
    entry.createdAt = static_cast<std::uint64_t>(now - std::int64_t{i} * 60'000);
    entry.durationMs = 4200;
    entry.words = 16;
    entry.app = "Editor";
    entry.appCategory = state::AppCategory::document;
    store.entries.push_back(std::move(entry));
  }
  state::write_history_json(store);
}

// What the page reported for each command: "bench <command> <JSON>" lines, until "bench done".
std::optional<std::vector<support::Json>> read_reports(test::ChildProcess& program,
                                                       std::chrono::seconds limit,
                                                       std::string& failure) {
  constexpr std::string_view marker = "test report main: bench ";
  std::vector<support::Json> reports;
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    const auto line = program.read_line(std::chrono::seconds(1));
    if (!line) continue;
    const auto at = line->find(marker);
    if (at == std::string::npos) continue;
    const std::string report = line->substr(at + marker.size());
    if (report == "done") return reports;
    const auto space = report.find(' ');
    auto value = support::Json::parse(report.substr(space + 1), nullptr, false);
    if (value.is_discarded()) {
      failure = "the page reported: " + report;
      return std::nullopt;
    }
    value["command"] = report.substr(0, space);
    reports.push_back(std::move(value));
  }
  failure = "the page reported nothing within the time limit";
  return std::nullopt;
}

void page_round_trip(benchmark::State& state) {
  if (!test::XvfbServer::available() || !test::SessionKeyring::available()) {
    state.SkipWithError("Xvfb, dbus-daemon and gnome-keyring-daemon are needed");
    return;
  }
  const test::XvfbServer x_server;
  if (!x_server.running()) {
    state.SkipWithError("the X server did not start");
    return;
  }
  ::setenv("DISPLAY", x_server.display().c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  const test::SessionKeyring session;
  write_history(session.data_home());
#ifdef BRISEL_DESKTOP_PROBE
  // A desktop's tray watcher on the session bus: the program shows its tray item there.
  test::ChildProcess tray_watcher({BRISEL_DESKTOP_PROBE, "watch"});
  if (!bench::tray_watcher_ready(tray_watcher)) {
    state.SkipWithError("the tray watcher did not start");
    return;
  }
#endif
  const std::string script = std::string(BRISEL_SOURCE_DIR) + "/bench/page_round_trip.js";
  for (auto _ : state) {
    // Its log goes to standard error; the page's reports are among its lines.
    test::ChildProcess program({"/bin/sh", "-c", "exec \"$0\" 2>&1", BRISEL_PROGRAM},
                               {"BRISEL_TEST_PAGE_SCRIPT=" + script});
    std::string failure;
    const auto reports = read_reports(program, std::chrono::seconds(180), failure);
    if (!reports) {
      state.SkipWithError(failure.c_str());
      return;
    }
    for (const auto& report : *reports) {
      const std::string command = report["command"];
      // The median from the groups' times per call, finer than the engine's millisecond; the
      // worst from the single calls.
      auto groups = report["groups"].get<std::vector<double>>();
      auto times = report["times"].get<std::vector<double>>();
      std::ranges::sort(groups);
      state.counters[command + "_median_ms"] = groups.at(groups.size() / 2);
      state.counters[command + "_worst_ms"] = std::ranges::max(times);
      state.counters[command + "_mean_ms"] = report["mean"].get<double>();
      state.counters[command + "_answer_bytes"] = report["bytes"].get<double>();
      state.counters[command + "_items"] = report["count"].get<double>();
    }
  }
}

void BM_PageRoundTrip(benchmark::State& state) {
  bench::run_or_fail(state, [&] { page_round_trip(state); });
}
BENCHMARK(BM_PageRoundTrip)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
#else
namespace {

// Without the pages' test hook no script runs in the page: the benchmark says so rather than
// vanish from the run.
void BM_PageRoundTrip(benchmark::State& state) {
  state.SkipWithError(
      "needs a build with the pages' test hook: configure with -DBRISEL_TEST_PAGES=ON "
      "(build/release-pages, see docs/performance.md)");
}
BENCHMARK(BM_PageRoundTrip)->Iterations(1);

}  // namespace
#endif
