// The real program over a long day of dictation, and killed in the middle of dictations.
//
//   brisel_soak [DICTATIONS [HOLD_MS]]            dictations one after another (300, 1000 ms)
//   brisel_soak --crashes [KILLS [HOLD_MS]]       SIGKILL mid-dictation, then a start (100)
//
// The program runs under Xvfb in a desktop session of its own (session bus, keyring, XDG
// folders), signed in through its secrets file, translating into German and muting the output
// while it records, with a private
// sound server whose microphone is fed a tone, the development service on the port the build
// talks to (in a network of this process's own where the system allows it) answering every
// dictation from a speech script of its own, a tray watcher, and a GTK text field with the
// focus. The right Control key is held through XTest.
//
// The soak holds the dictations one after another, in every 20 two hands-free ones, two
// translations, a cancel and a tap, and reports whether every text arrived in the field exactly
// once and in order (and nothing after a cancel or a tap), whether the history holds every entry
// with the recordings it keeps and every store reads back valid, the program's resident memory,
// open descriptors and threads after the first 20 dictations and at the end, the web processes'
// resident memory, and the time from key-up to the paste keystroke, first 20 against last 20.
// The crash run kills the program while recording (at any instant, and once the output is
// muted), transcribing, pasting or saving its history, in turn, each time at a random instant of
// that moment, starts it again and checks the stores, that nothing the disk held was lost, that
// no temporary file is left, that the output is unmuted, and that it dictates.
//
// Both print a table for a person and, last, one line of JSON. With BENCH_JSON set to a file
// (docs/perf/dictation_soak.json), they also write their figures there as Google Benchmark JSON:
// the soak's key-up to paste times as <name>_median_ms and <name>_worst_ms pairs, which the table
// of figures shows, the other figures as plain counters. The crash run's figures are counts
// only; its printed output is kept as it is (docs/perf/crash_mid_dictation.txt).
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.hpp"
#include "program_desk.hpp"
#include "support/json.hpp"
#include "support_code/child_process.hpp"
#include "support_code/devservice_process.hpp"
#include "support_code/private_network.hpp"
#include "support_code/process_figures.hpp"
#include "support_code/pulse_daemon.hpp"
#include "support_code/session_keyring.hpp"
#include "support_code/soak_driver.hpp"
#include "support_code/store_checks.hpp"
#include "support_code/xvfb_server.hpp"

#if defined(BRISEL_TEXT_FIELD_APP) && defined(BRISEL_PROGRAM) && defined(BRISEL_DESKTOP_PROBE)
namespace {

using namespace std::chrono_literals;
using brisel::support::Json;
using brisel::test::ProcessFigures;

constexpr std::size_t compared_dictations = 20;

struct Options {
  bool crashes = false;
  std::size_t count = 300;
  std::chrono::milliseconds hold{1000};
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  std::vector<std::string> numbers;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--crashes") {
      options.crashes = true;
      options.count = 100;
    } else if (!argument.empty() && argument.find_first_not_of("0123456789") == std::string::npos &&
               argument.size() < 7) {
      numbers.push_back(argument);
    } else {
      return std::nullopt;
    }
  }
  if (numbers.size() > 2) return std::nullopt;
  if (!numbers.empty()) options.count = std::stoul(numbers[0]);
  if (numbers.size() > 1) options.hold = std::chrono::milliseconds(std::stoul(numbers[1]));
  if (options.count == 0 || options.hold < 300ms) return std::nullopt;
  return options;
}

// The program's desktop; the program's output goes to a log file of each start.
class SoakDesktop {
 public:
  SoakDesktop() : desk_(R"({"translateTo": "de", "muteAudio": true})") {
    if (!desk_.error.empty()) throw std::runtime_error(desk_.error);
    if (!start_program()) throw std::runtime_error("the program did not start:\n" + log_text());
  }

  [[nodiscard]] std::filesystem::path folder() const { return desk_.data_folder(); }
  [[nodiscard]] brisel::test::SoakParts parts() {
    return {.service = *desk_.service,
            .pulse = *desk_.pulse,
            .field = *desk_.field,
            .folder = folder()};
  }
  [[nodiscard]] pid_t program_pid() const { return program_->pid(); }

  // Starts the program (reaping a killed one first) and waits until its key tap listens.
  bool start_program() {
    program_.reset();
    ++starts_;
    const auto log = log_path();
    program_.emplace(std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" >\"$1\" 2>&1",
                                              BRISEL_PROGRAM, log.string()},
                     std::vector<std::string>{"LANGUAGE=en", "LANG=C.UTF-8"});
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (log_text().find("key tap: listening") != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  [[nodiscard]] std::string log_text() const {
    std::ifstream file(log_path());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  [[nodiscard]] std::filesystem::path log_path() const {
    return desk_.session->home() / ("program-" + std::to_string(starts_) + ".log");
  }

  brisel::bench::ProgramDesk desk_;
  std::optional<brisel::test::ChildProcess> program_;
  int starts_ = 0;
};

// --- The figures' file
// ----------------------------------------------------------------------------

std::string command_output(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
    ::pclose(pipe);
  }
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// The run's context as Google Benchmark writes it, with the load of the last minutes and the
// commit of the sources.
Json bench_context() {
  std::array<double, 3> load{};
  std::ifstream("/proc/loadavg") >> load[0] >> load[1] >> load[2];
  std::array<char, 256> host{};
  ::gethostname(host.data(), host.size() - 1);
  const auto commit =
      command_output("git -C '" BRISEL_SOURCE_DIR "' rev-parse --short HEAD 2>/dev/null");
  return {{"date", command_output("date -Iseconds")},
          {"host_name", std::string(host.data())},
          {"num_cpus", std::thread::hardware_concurrency()},
          {"load_avg", {load[0], load[1], load[2]}},
          {"commit", commit.empty() ? "?" : commit}};
}

// Writes one benchmark's figures to the file BENCH_JSON names, when it is set.
void write_bench_json(const std::string& name, const std::string& label, const Json& counters) {
  const char* path = std::getenv("BENCH_JSON");
  if (path == nullptr || *path == '\0') return;
  Json entry{{"name", name}, {"run_name", name}, {"run_type", "iteration"}, {"label", label}};
  for (const auto& [key, value] : counters.items()) entry[key] = value;
  std::ofstream file(path);
  file << Json{{"context", bench_context()}, {"benchmarks", Json::array({entry})}}.dump(2) << "\n";
  if (!file) std::cerr << "brisel_soak: " << path << " could not be written\n";
}

// --- The soak ------------------------------------------------------------------------------------

struct Figures {
  ProcessFigures program;
  std::uint64_t web_resident_kib = 0;
  std::size_t web_processes = 0;
};

Figures read_figures(pid_t pid) {
  const auto web = brisel::test::processes_named(brisel::test::process_tree(pid), "WebKitWebProc");
  return {.program = brisel::test::process_figures(pid).value_or(ProcessFigures{}),
          .web_resident_kib = brisel::test::resident_kib(web),
          .web_processes = web.size()};
}

struct Spread {
  double median = 0;
  double worst = 0;
};

Spread spread(std::vector<double> values) {
  if (values.empty()) return {};
  std::ranges::sort(values);
  return {.median = values[values.size() / 2], .worst = values.back()};
}

double tenths(double value) { return std::round(value * 10) / 10; }

std::string fixed(double value, int digits = 1) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(digits) << value;
  return text.str();
}

int run_soak(SoakDesktop& desktop, const Options& options) {
  brisel::test::SoakDriver driver(desktop.parts(), options.hold);
  std::map<std::string, std::size_t> kinds;
  std::vector<std::string> faults;
  std::vector<double> key_up;
  std::map<std::string, std::vector<double>> key_up_by_kind;
  Figures early;
  const auto started = std::chrono::steady_clock::now();
  for (std::size_t index = 0; index < options.count; ++index) {
    const auto step = driver.step(index);
    ++kinds[std::string(brisel::test::soak_kind_name(step.kind))];
    if (!step.fault.empty()) {
      faults.push_back("step " + std::to_string(index) + " (" +
                       std::string(brisel::test::soak_kind_name(step.kind)) + "): " + step.fault);
      std::cerr << faults.back() << "\n";
    }
    if (step.key_up_to_paste_ms) {
      key_up.push_back(*step.key_up_to_paste_ms);
      key_up_by_kind[std::string(brisel::test::soak_kind_name(step.kind))].push_back(
          *step.key_up_to_paste_ms);
    }
    if (index + 1 == compared_dictations) early = read_figures(desktop.program_pid());
    if ((index + 1) % 20 == 0) std::cerr << index + 1 << " of " << options.count << " done\n";
  }
  const auto end = read_figures(desktop.program_pid());
  const auto final_faults = driver.final_faults();
  const auto minutes =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 60;
  const auto history = brisel::test::read_history_entries(desktop.folder());
  const auto entries = history ? history->size() : 0;
  const auto recordings =
      history ? std::ranges::count_if(*history, [](const auto& entry) { return entry.hasAudio; })
              : 0;

  const std::size_t later =
      options.count > compared_dictations ? options.count - compared_dictations : std::size_t{1};
  const auto per_100 = [later](std::uint64_t first, std::uint64_t last) {
    return (static_cast<double>(last) - static_cast<double>(first)) * 100.0 /
           static_cast<double>(later);
  };
  const auto first = spread(
      {key_up.begin(),
       key_up.begin() + static_cast<std::ptrdiff_t>(std::min(key_up.size(), compared_dictations))});
  const auto last = spread(
      {key_up.end() - static_cast<std::ptrdiff_t>(std::min(key_up.size(), compared_dictations)),
       key_up.end()});
  const std::size_t lost_or_late = faults.size() + final_faults.size();

  std::cout << "Dictation soak: " << options.count << " steps in " << fixed(minutes)
            << " min, key held " << options.hold.count() << " ms:";
  for (const auto& [kind, count] : kinds) std::cout << " " << count << " " << kind;
  std::cout << "\n";
  std::cout << "Texts and stores: "
            << (lost_or_late == 0 ? "every text arrived once and in order, nothing after a "
                                    "cancel or a tap; history.json, every WAV and every store "
                                    "valid"
                                  : std::to_string(lost_or_late) + " faults")
            << "\n";
  for (const auto& fault : faults) std::cout << "  " << fault << "\n";
  for (const auto& fault : final_faults) std::cout << "  at the end: " << fault << "\n";
  std::cout << "History: " << entries << " entries, " << recordings << " with recordings\n\n";
  std::cout << std::left << std::setw(32) << "" << std::setw(14) << "after 20" << std::setw(14)
            << "at the end"
            << "growth per 100\n";
  const auto row = [&](const std::string& name, std::uint64_t a, std::uint64_t b,
                       const std::string& unit) {
    std::cout << std::setw(32) << name << std::setw(14) << (std::to_string(a) + unit)
              << std::setw(14) << (std::to_string(b) + unit) << fixed(per_100(a, b)) << unit
              << "\n";
  };
  row("program resident memory", early.program.resident_kib, end.program.resident_kib, " KiB");
  row("program open descriptors", early.program.descriptors, end.program.descriptors, "");
  row("program threads", early.program.threads, end.program.threads, "");
  row("web processes' resident memory", early.web_resident_kib, end.web_resident_kib, " KiB");
  std::cout << "(" << end.web_processes << " web processes)\n\n";
  std::cout << "Key-up to paste keystroke, less the program's 30 ms wait between writing the "
               "clipboard and pressing the keys (hands-free: from the press that ends it):\n"
            << "  first 20: median " << fixed(first.median) << " ms, worst " << fixed(first.worst)
            << " ms; last 20: median " << fixed(last.median) << " ms, worst " << fixed(last.worst)
            << " ms (" << key_up.size() << " pastes)\n";
  // Which kind of dictation the slow ones are.
  std::cout << "  by kind:";
  for (const auto& [kind, times] : key_up_by_kind) {
    const auto of_kind = spread(times);
    std::cout << " " << kind << " median " << fixed(of_kind.median) << " ms, worst "
              << fixed(of_kind.worst) << " ms (" << times.size() << ");";
  }
  std::cout << "\n";

  const auto figures = [](const Figures& at) {
    return Json{{"rssKiB", at.program.resident_kib},
                {"descriptors", at.program.descriptors},
                {"threads", at.program.threads},
                {"webRssKiB", at.web_resident_kib},
                {"webProcesses", at.web_processes}};
  };
  Json summary{
      {"benchmark", "dictation_soak"},
      {"steps", options.count},
      {"holdMs", options.hold.count()},
      {"kinds", kinds},
      {"minutes", tenths(minutes)},
      {"faults", lost_or_late},
      {"historyEntries", entries},
      {"recordings", recordings},
      {"storesValid", final_faults.empty()},
      {"after20", figures(early)},
      {"end", figures(end)},
      {"growthPer100",
       {{"rssKiB", std::round(per_100(early.program.resident_kib, end.program.resident_kib))},
        {"descriptors", tenths(per_100(early.program.descriptors, end.program.descriptors))},
        {"threads", tenths(per_100(early.program.threads, end.program.threads))},
        {"webRssKiB", std::round(per_100(early.web_resident_kib, end.web_resident_kib))}}},
      {"keyUpToPasteMs",
       {{"first20", {{"median", tenths(first.median)}, {"worst", tenths(first.worst)}}},
        {"last20", {{"median", tenths(last.median)}, {"worst", tenths(last.worst)}}},
        {"excludes",
         "the program's 30 ms wait between writing the clipboard and the paste keys"}}}};
  std::cout << "\n" << summary.dump() << "\n";
  write_bench_json("dictation_soak",
                   "key-up to the paste keystroke in the field, less the program's 30 ms wait; " +
                       std::to_string(options.count) + " steps",
                   {{"key_up_first20_median_ms", tenths(first.median)},
                    {"key_up_first20_worst_ms", tenths(first.worst)},
                    {"key_up_last20_median_ms", tenths(last.median)},
                    {"key_up_last20_worst_ms", tenths(last.worst)},
                    {"steps", options.count},
                    {"faults", lost_or_late},
                    {"stores_valid", final_faults.empty() ? 1 : 0},
                    {"history_entries", entries},
                    {"recordings", recordings},
                    {"rss_after20_kib", early.program.resident_kib},
                    {"rss_end_kib", end.program.resident_kib},
                    {"rss_growth_per100_kib",
                     std::round(per_100(early.program.resident_kib, end.program.resident_kib))},
                    {"descriptors_after20", early.program.descriptors},
                    {"descriptors_end", end.program.descriptors},
                    {"threads_after20", early.program.threads},
                    {"threads_end", end.program.threads},
                    {"web_rss_after20_kib", early.web_resident_kib},
                    {"web_rss_end_kib", end.web_resident_kib},
                    {"web_processes", end.web_processes},
                    {"minutes", tenths(minutes)}});
  return lost_or_late == 0 ? 0 : 1;
}

// --- The crashes ---------------------------------------------------------------------------------

int run_crashes(SoakDesktop& desktop, const Options& options) {
  using brisel::test::KillMoment;
  brisel::test::SoakDriver driver(desktop.parts(), options.hold);
  // A few dictations first, so that the history keeps recordings when the kills begin.
  std::size_t index = 0;
  for (; index < 3; ++index) {
    if (const auto step = driver.step(index, brisel::test::SoakKind::hold); !step.fault.empty()) {
      std::cerr << "the first dictations failed: " << step.fault << "\n";
      return 2;
    }
  }
  const brisel::test::ProgramControl program{
      .pid = [&desktop] { return desktop.program_pid(); },
      .restart = [&desktop] { return desktop.start_program(); }};
  const auto seed = std::random_device{}();
  std::mt19937 random(seed);
  constexpr KillMoment moments[] = {KillMoment::recording, KillMoment::muted,
                                    KillMoment::transcribing, KillMoment::pasting,
                                    KillMoment::saving};
  struct Tally {
    std::size_t kills = 0;
    std::size_t landed = 0;
    std::size_t failures = 0;
  };
  std::map<std::string, Tally> tallies;
  std::vector<std::string> failures;
  // How many kills left each kind of remnant for the start to clean up.
  std::map<std::string, std::size_t> left_behind;
  const auto started = std::chrono::steady_clock::now();
  for (std::size_t kill = 0; kill < options.count; ++kill, index += 2) {
    const auto moment = moments[kill % std::size(moments)];
    const auto name = std::string(brisel::test::kill_moment_name(moment));
    const auto crash = driver.crash(index, moment, program, random);
    std::set<std::string> kinds_left;
    for (const auto& left : crash.left_behind) {
      kinds_left.insert(left.starts_with("audio/") ? "a file in audio/ of no entry" : left);
    }
    for (const auto& kind : kinds_left) ++left_behind[kind];
    auto& tally = tallies[name];
    ++tally.kills;
    tally.landed += crash.landed ? 1 : 0;
    if (!crash.fault.empty()) {
      ++tally.failures;
      failures.push_back("kill " + std::to_string(kill + 1) + " (" + name + "): " + crash.fault);
      std::cerr << failures.back() << "\n";
    }
    if ((kill + 1) % 10 == 0) std::cerr << kill + 1 << " of " << options.count << " kills\n";
  }
  const auto minutes =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 60;

  std::cout << "Killed mid-dictation: " << options.count << " kills in " << fixed(minutes)
            << " min (random seed " << seed << "), each followed by a start, the store checks "
            << "and a dictation\n\n";
  std::cout << std::left << std::setw(16) << "moment" << std::setw(8) << "kills" << std::setw(24)
            << "landed in the moment"
            << "failures\n";
  Json moments_json = Json::object();
  for (const auto moment : moments) {
    const auto name = std::string(brisel::test::kill_moment_name(moment));
    const auto& tally = tallies[name];
    std::cout << std::setw(16) << name << std::setw(8) << tally.kills << std::setw(24)
              << tally.landed << tally.failures << "\n";
    moments_json[name] = {
        {"kills", tally.kills}, {"landed", tally.landed}, {"failures", tally.failures}};
  }
  for (const auto& failure : failures) std::cout << "  " << failure << "\n";
  std::cout << "\nLeft by the kills for the start to clean up:";
  if (left_behind.empty()) std::cout << " nothing";
  for (const auto& [kind, kills] : left_behind)
    std::cout << " " << kind << " (" << kills << " kills);";
  std::cout << "\n";
  Json summary{{"benchmark", "crash_mid_dictation"}, {"kills", options.count},
               {"holdMs", options.hold.count()},     {"minutes", std::round(minutes * 10) / 10},
               {"failures", failures.size()},        {"moments", moments_json},
               {"leftBehind", left_behind}};
  std::cout << "\n" << summary.dump() << "\n";
  Json counters{
      {"kills", options.count}, {"failures", failures.size()}, {"minutes", tenths(minutes)}};
  for (const auto& [name, tally] : tallies) {
    counters[name + "_kills"] = tally.kills;
    counters[name + "_landed"] = tally.landed;
  }
  for (const auto& [kind, kills] : left_behind) counters["left: " + kind] = kills;
  write_bench_json("crash_mid_dictation",
                   "SIGKILL mid-dictation, then a start, the store checks and a dictation",
                   counters);
  return failures.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: the fixed service port is then this process's alone.
  if (!brisel::test::enter_private_network()) {
    std::cerr << "note: no private network; the service port is shared\n";
  }
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << "usage: brisel_soak [DICTATIONS [HOLD_MS]]\n"
                 "       brisel_soak --crashes [KILLS [HOLD_MS]]\n"
                 "HOLD_MS is at least 300.\n";
    return 2;
  }
  try {
    SoakDesktop desktop;
    return options->crashes ? run_crashes(desktop, *options) : run_soak(desktop, *options);
  } catch (const std::exception& failure) {
    std::cerr << "brisel_soak: " << failure.what() << "\n";
    return 2;
  }
}
#else
int main() {
  std::cerr << "brisel_soak needs the tests' text field and desktop probe (BRISEL_TESTS)\n";
  return 2;
}
#endif
