/*
 * Times decoding, normalising, encoding, loading and saving of one large settings record, which a
 * shared builder makes afresh for each benchmark. The first three work on values in memory. The
 * last two go through an AppState whose paths lie in a temporary folder, made before the timed
 * loop and removed after it.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "state/app_paths.hpp"
#include "state/app_state.hpp"
#include "state/settings_json.hpp"
#include "state/settings_normalize.hpp"
#include "state/settings_store.hpp"

namespace {

using namespace brisel::state;

// A well-filled record: a full dictionary and snippet list, as a heavy user would have.
Settings large_settings() {
  Settings s = default_settings();
  s.dictionary.clear();
  for (int i = 0; i < 300; ++i) {
    s.dictionary.push_back("Wörterbuch" + std::to_string(i));
  }
  // The filler alone comes to 200 × 400 = 80,000 bytes, so snippet text makes up the bulk of the
  // record.
  for (int i = 0; i < 200; ++i) {
    s.snippets.push_back({"", "trigger number " + std::to_string(i),
                          std::string(400, 'x') + " Grüße " + std::to_string(i)});
  }
  return normalize_settings(std::move(s));
}

void BM_ReadSettingsFile(benchmark::State& state) {
  const std::string text = write_settings_pretty(large_settings());
  for (auto _ : state) {
    benchmark::DoNotOptimize(read_settings_file(text));
  }
  // Total bytes decoded, from the encoded text's size rather than the record's, so the reported
  // rate is per byte of JSON.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSettingsFile);

void BM_NormalizeSettings(benchmark::State& state) {
  // Already normalised once by large_settings, so the loop times a repeat pass over the same
  // unchanged input.
  const Settings record = large_settings();
  for (auto _ : state) {
    benchmark::DoNotOptimize(normalize_settings(record));
  }
}
BENCHMARK(BM_NormalizeSettings);

void BM_WriteSettingsPretty(benchmark::State& state) {
  const Settings record = large_settings();
  for (auto _ : state) {
    benchmark::DoNotOptimize(write_settings_pretty(record));
  }
}
BENCHMARK(BM_WriteSettingsPretty);

// The whole start-up path: read the file from disk, decode and normalise it.
void BM_LoadSettingsAtStart(benchmark::State& state) {
  // The process id keeps runs at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("brisel-settings-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  AppState app(app_paths_in(folder), default_settings(), AuthState{}, nullptr);
  // The file must be there before the loop; the app itself holds only the defaults.
  if (!write_settings_json(app, large_settings())) {
    state.SkipWithError("could not write settings.json");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(load_settings_at_start(app.settings_path));
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoadSettingsAtStart);

// One save through the read-modify-write path: copy, change, write, rename, swap.
void BM_ChangeSettings(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("brisel-settings-save-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  AppState app(app_paths_in(folder), large_settings(), AuthState{}, nullptr);
  bool flag = false;
  for (auto _ : state) {
    // Flips before each save, true then false, so successive saves differ.
    flag = !flag;
    auto saved = change_settings(app, [&](Settings& s) { s.muteAudio = flag; });
    if (!saved) {
      state.SkipWithError(save_error_log(saved.error()).c_str());
      // Leaves the loop instead of returning, so the folder is still removed.
      break;
    }
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ChangeSettings);

}  // namespace
