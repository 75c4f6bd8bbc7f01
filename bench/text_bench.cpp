/*
 * Times three pieces of text handling with Google Benchmark: the dictate pipeline over a long
 * transcript, voice commands over a long run of spaces, and pasting. In-memory doubles take the
 * place of the AI service, clipboard, keys and window. Each benchmark builds its inputs before the
 * timed loop and hands its results to DoNotOptimize, so that the work is not optimized away. The
 * clipboard double carries state from one pass to the next, so the paste loop resets it.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "platform/clipboard.hpp"
#include "platform/frontmost_app.hpp"
#include "platform/keystrokes.hpp"
#include "runtime/clock.hpp"
#include "text/insertion.hpp"
#include "text/pipeline.hpp"
#include "text/postprocess.hpp"

namespace {

using namespace brisel;

// An AI service that is never called: the dictate road runs with clean-up off.
class NoAi final : public text::AiService {
 public:
  runtime::Task<text::AiResult> polish(const text::AiSession&, const text::AiRequest&,
                                       std::chrono::milliseconds) override {
    co_return std::string();
  }
  runtime::Task<text::AiResult> command(const text::AiSession&, const text::AiRequest&,
                                        std::chrono::milliseconds) override {
    co_return std::string();
  }
  std::string error_message(const backend::BackendError&) const override { return {}; }
};

// Cycles through the 18 vocabulary entries, so `words` counts entries, two of which hold two
// words. A comma follows every 13th entry: first index 12, "sig7", then index 25, which wraps to
// entry 7, "please". The text ends with a separator; zero gives an empty text.
std::string transcript_of(std::size_t words) {
  static const std::vector<std::string> vocabulary{
      "the",      "meeting",       "is",     "moved", "to",    "Thursday",
      "new line", "please",        "send",   "addr0", "notes", "and",
      "sig7",     "new paragraph", "thanks", "for",   "the",   "update"};
  std::string text;
  for (std::size_t i = 0; i < words; ++i) {
    text += vocabulary[i % vocabulary.size()];
    text += i % 13 == 12 ? ", " : " ";
  }
  return text;
}

void BM_DictateRoad(benchmark::State& state) {
  NoAi ai;
  runtime::asio::thread_pool pool(1);
  const runtime::ManualClock clock;
  text::PipelineDeps deps{ai, pool, [] { return std::optional<std::string>(); }, clock, {}};
  text::PipelineJob job;
  job.transcript.final_text = transcript_of(2000);
  job.settings.cleanup = state::CleanupLevel::off;
  job.settings.voiceCommands = true;
  // The fifty entries share ten distinct second strings, as parity picks the prefix and i % 10 the
  // digit: 0, 10, 20, 30 and 40 all give addr0. Only addr0 and sig7 occur in the transcript.
  for (int i = 0; i < 50; ++i) {
    job.settings.snippets.push_back({std::to_string(i),
                                     (i % 2 == 0 ? "addr" : "sig") + std::to_string(i % 10),
                                     "Snippet text number " + std::to_string(i)});
  }
  for (auto _ : state) {
    // A context that has run out of work stays stopped, so each pass needs a new one. run()
    // returns once the coroutine has finished, so get() does not wait, but it rethrows what the
    // coroutine threw.
    runtime::asio::io_context context;
    auto future = runtime::asio::co_spawn(context, text::run_text_pipeline(deps, job),
                                          runtime::asio::use_future);
    context.run();
    benchmark::DoNotOptimize(future.get());
  }
}
BENCHMARK(BM_DictateRoad)->Unit(benchmark::kMillisecond)->Repetitions(9);

// Voice commands over a transcript with a long run of white space (a stuck key, a pasted
// block): one pass over the run, however long.
void BM_VoiceCommandsLongWhiteSpace(benchmark::State& state) {
  const std::string text =
      "start" + std::string(static_cast<std::size_t>(state.range(0)), ' ') + "new line end";
  for (auto _ : state) {
    benchmark::DoNotOptimize(text::apply_voice_commands(text, true));
  }
}
// Ten times the spaces take about ten times as long while the cost is linear; a quadratic cost
// would show as about a hundred times.
BENCHMARK(BM_VoiceCommandsLongWhiteSpace)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMicrosecond);

// paste_text with clipboard, keys and window in memory and the waits skipped: what the call
// costs beyond its 30 ms and 400 ms pauses.
class MemoryClipboard final : public platform::Clipboard {
 public:
  std::optional<std::string> text = std::string("old");
  std::expected<void, platform::ClipboardError> open() override { return {}; }
  std::expected<std::optional<std::string>, std::string> read_text(platform::Selection) override {
    return text;
  }
  std::expected<std::optional<platform::SelectionContents>, std::string> read_contents(
      platform::Selection, const platform::ReadLimits&) override {
    if (!text) {
      return std::nullopt;
    }
    return platform::SelectionContents{{{"UTF8_STRING", "UTF8_STRING", 8, *text}}};
  }
  // The old contents are read before `text` is overwritten, so the caller gets what was held
  // before. The promise is already fulfilled, so the returned future is ready at once.
  std::expected<platform::HeldBefore, platform::ClipboardError> swap_text(
      platform::Selection selection, const std::string& value,
      const platform::ReadLimits& limits) override {
    std::promise<platform::ReadContents> before;
    before.set_value(read_contents(selection, limits));
    text = value;
    return before.get_future().share();
  }
  std::expected<void, platform::ClipboardError> write_text(const std::string& value) override {
    text = value;
    return {};
  }
  // The value is dropped: reads here ignore the selection, so storing it would replace the
  // clipboard's text.
  std::expected<void, platform::ClipboardError> write_primary_text(const std::string&) override {
    return {};
  }
  // Keeps the bytes of the first target only, so `contents` must hold at least one, as what
  // read_contents returns does.
  std::expected<void, platform::ClipboardError> write_contents(
      platform::Selection, const platform::SelectionContents& contents) override {
    text = contents.targets.front().bytes;
    return {};
  }
  std::expected<void, platform::ClipboardError> restore_contents(
      platform::Selection selection, const platform::SelectionContents& contents) override {
    return write_contents(selection, contents);
  }
  std::expected<void, platform::ClipboardError> clear() override {
    text.reset();
    return {};
  }
};

class NoKeys final : public platform::Keystrokes {
 public:
  std::expected<void, std::string> send_chord(const platform::KeyChord&,
                                              std::chrono::milliseconds) override {
    return {};
  }
};

class OneWindow final : public platform::FrontmostApp {
 public:
  std::optional<platform::FrontmostWindow> frontmost() override {
    return platform::FrontmostWindow{"Gedit", "Gedit", 1, 1};
  }
  std::optional<std::string> window_title(const platform::FrontmostWindow&) override {
    return std::nullopt;
  }
};

void BM_PasteTextOverhead(benchmark::State& state) {
  MemoryClipboard clipboard;
  NoKeys keys;
  OneWindow window;
  text::TextIo io{clipboard, keys, window, [] { return true; }, [](auto) {}};
  const std::string text = transcript_of(200);
  for (auto _ : state) {
    // The previous pass may have left other text behind; each paste has to start from the same
    // clipboard.
    clipboard.text = "old";
    benchmark::DoNotOptimize(text::paste_text(io, text, true));
  }
  state.SetLabel("in-memory clipboard and keys; leaves out the 30 ms and 400 ms waits");
}
BENCHMARK(BM_PasteTextOverhead);

}  // namespace
