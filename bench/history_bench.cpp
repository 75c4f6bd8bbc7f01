/*
 * Times the dictation history's load, retention, save and new-entry paths on a large generated
 * store, and the idle cost of the bar's tracking loop. The history benchmarks each build the same
 * store inside a temporary folder of their own, so their file work stays away from a user's real
 * data. The folder object is declared first in each of them and is therefore removed last, after
 * the store that points into it. The bar benchmarks use no files: they drive the loop by hand
 * against a desktop and app state that give fixed answers.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "feedback/briselbar.hpp"
#include "state/history.hpp"
#include "state/history_json.hpp"
#include "state/recordings.hpp"
#include "support/files.hpp"
#include "support/uuid.hpp"

namespace {

using namespace brisel;

// The retention benchmark sets its manual clock to this same value, so the entries' ages there do
// not depend on the day of the run.
constexpr std::int64_t now_millis = 1'700'000'000'000;
constexpr int entry_count = 10'000;

// A folder for the benchmark's files, removed at the end.
class BenchDir {
 public:
  BenchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brisel-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why the pattern is a mutable string
    // and is kept as the path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    path_ = pattern;
  }
  ~BenchDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor; the
    // folder is then left behind.
    std::filesystem::remove_all(path_, ignored);
  }
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A history of 10,000 entries, one every 10 s back from now, every tenth one failed.
state::HistoryStore big_store(const std::filesystem::path& dir) {
  state::HistoryStore store;
  store.path = dir / "history.json";
  store.audio_dir = dir / "audio";
  for (int i = 0; i < entry_count; ++i) {
    state::HistoryEntry entry;
    entry.id = support::new_uuid_v4();
    entry.text = "This is dictation number " + std::to_string(i) + ", with a few words in it.";
    entry.rawText = "this is dictation number " + std::to_string(i);
    // The newest entry comes first. Entry 8,640 is exactly 24 hours old and the last, 9,999, is
    // 99,990 s old, so the list reaches past one day and day retention has both recent and old
    // entries to deal with.
    entry.createdAt = static_cast<std::uint64_t>(now_millis - std::int64_t{i} * 10'000);
    entry.durationMs = 4200;
    entry.words = 10;
    entry.app = "Editor";
    entry.appCategory = state::AppCategory::document;
    entry.failed = i % 10 == 9;
    store.entries.push_back(std::move(entry));
  }
  // The first three totals agree with the 9,000 entries that did not fail: 9,000 x 10 words =
  // 90,000, the 9,000 themselves, and 9,000 x 4,200 ms = 37,800,000. Change them together with the
  // loop above.
  store.totals = {90'000, 9'000, 37'800'000, 1'600'000'000'000};
  return store;
}

void BM_HistoryLoad(benchmark::State& state) {
  const BenchDir dir;
  auto store = big_store(dir.path());
  state::write_history_json(store);
  for (auto _ : state) {
    auto loaded = state::load_history(store.path, store.audio_dir, state::HistoryRetention::day);
    benchmark::DoNotOptimize(loaded.entries.data());
  }
}
BENCHMARK(BM_HistoryLoad)->Unit(benchmark::kMillisecond);

void BM_HistoryDayRetention(benchmark::State& state) {
  const BenchDir dir;
  const auto store = big_store(dir.path());
  const runtime::ManualClock clock(now_millis);
  for (auto _ : state) {
    // Retention works on the store it is handed, so each pass gets a fresh full copy; otherwise
    // later passes could meet a list that was already trimmed. Copying 10,000 entries is kept out
    // of the timing.
    state.PauseTiming();
    auto copy = store;
    copy.retention = state::HistoryRetention::day;
    state.ResumeTiming();
    benchmark::DoNotOptimize(state::apply_history_retention(copy, clock));
  }
}
BENCHMARK(BM_HistoryDayRetention)->Unit(benchmark::kMicrosecond);

void BM_HistorySave(benchmark::State& state) {
  const BenchDir dir;
  auto store = big_store(dir.path());
  for (auto _ : state) {
    state::write_history_json(store);
  }
}
BENCHMARK(BM_HistorySave)->Unit(benchmark::kMillisecond);

// What a dictation saves before its paste with a full history: the new entry among the 1,000
// kept, its 5 s recording, and history.json naming it.
void BM_RecordDictationInFullHistory(benchmark::State& state) {
  const BenchDir dir;
  auto store = big_store(dir.path());
  // With the newest entries first, cutting the list to the cap drops the oldest ones.
  store.entries.resize(state::max_history_entries);
  state::HistoryCell history(std::make_shared<state::HistoryStore>(std::move(store)));
  state::NewHistoryEntry entry;
  entry.text = "This is the dictation being pasted, with a few words in it.";
  entry.durationMs = 5'000;
  // This size fits the entry's 5,000 ms: 5 s x 16,000 samples x 2 bytes = 160,000 bytes of 16-bit
  // mono sound.
  const std::string pcm(160'000, '\x01');
  for (auto _ : state) {
    benchmark::DoNotOptimize(state::record_dictation_entry(history, entry, pcm, 16'000, true));
  }
}
BENCHMARK(BM_RecordDictationInFullHistory)->Unit(benchmark::kMillisecond);

// A desktop that answers at once: what is left is the loop's own cost.
class StillDesktop final : public feedback::WindowHost {
 public:
  void emit(std::string_view, std::string) override {}
  bool window_exists(std::string_view) override { return true; }
  bool window_focused(std::string_view) override { return false; }
  std::optional<platform::PhysicalPosition> outer_position(std::string_view) override {
    // Together with the size below, this centres the bar on the 1920-pixel monitor: 892 + 136 / 2
    // = 960. Its bottom edge is at 1042 + 34 = 1076, just inside the height of 1080.
    return platform::PhysicalPosition{892, 1042};
  }
  std::optional<platform::PhysicalSize> outer_size(std::string_view) override {
    return platform::PhysicalSize{136, 34};
  }
  void set_size(std::string_view, platform::PhysicalSize) override {}
  void set_position(std::string_view, platform::PhysicalPosition) override {}
  void show_without_focus(std::string_view) override {}
  void hide(std::string_view) override {}
  std::optional<platform::Monitor> current_monitor(std::string_view) override { return monitor_; }
  std::optional<platform::Monitor> monitor_at(platform::PhysicalPosition) override {
    return monitor_;
  }
  std::optional<platform::Monitor> primary_monitor() override { return monitor_; }
  std::optional<platform::PhysicalPosition> cursor_position() override {
    // Well outside the bar's rectangle, so the pointer is not over it in any pass.
    return platform::PhysicalPosition{100, 100};
  }

 private:
  platform::Monitor monitor_{{{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1080}}, 1};
};

// Drops stored phases and keeps reporting idle with default settings, so nothing the bar writes
// here can alter a later pass.
class StillApp final : public state::FeedbackState {
 public:
  [[nodiscard]] state::Settings read_settings() const override { return {}; }
  [[nodiscard]] std::uint8_t hold_key_code() const override { return 4; }
  void store_phase(state::OverlayPhase) override {}
  [[nodiscard]] state::OverlayPhase current_phase() const override {
    return state::OverlayPhase::idle;
  }
};

// Passes of the tracking loop with nothing moving, the bar shown or hidden.
void track_bar(benchmark::State& state, bool shown) {
  // These four are declared before the bar, which is created from them, so they are destroyed
  // after this handle to it.
  StillDesktop desktop;
  StillApp app;
  runtime::ManualClock clock;
  runtime::ManualScheduler scheduler(clock);
  const auto bar = feedback::Briselbar::create({desktop, app, scheduler, clock, {}});
  // Without this call the bar stays as it was created, which is the hidden case.
  if (shown) bar->update_briselbar(false);
  for (auto _ : state) {
    // Called directly: nothing here advances the manual clock or runs the scheduler, so the figure
    // holds no waiting between passes.
    bar->track_cycle();
  }
}

// One pass of the tracking loop with the bar shown and nothing moving.
void BM_BarTrackingIdle(benchmark::State& state) { track_bar(state, true); }
BENCHMARK(BM_BarTrackingIdle);

// The same while the bar is hidden (disabled, or the overlay is shown).
void BM_BarTrackingHidden(benchmark::State& state) { track_bar(state, false); }
BENCHMARK(BM_BarTrackingHidden);

}  // namespace
