/*
 * Checks that a stored recording can be sent through speech recognition again and that the outcome
 * repairs its failed history entry. The first tests cover the pacing layer alone: slice sizes, the
 * channel closing at the end, and stopping once the receiver is gone. The fixture then runs a
 * whole retry with fakes for the grant, stream, text pipeline and clipboard, while the history
 * store and the WAV file are real. A test sets the fixture's optional errors, text or hook before
 * calling retry(), then reads what the fakes recorded and what the store now holds.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "replay/replay_audio.hpp"
#include "replay/retry_entry.hpp"
#include "runtime/channel.hpp"
#include "state/i18n.hpp"
#include "state/recordings.hpp"
#include "state/store_notices.hpp"
#include "support/files.hpp"
#include "support/uuid.hpp"
#include "support_code/run_task.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::replay {
namespace {

using namespace std::chrono_literals;

TEST(ReplayChunks, AreAHundredAndTwentyMillisecondsEvenAndAtLeastTwoBytes) {
  // Samples take two bytes, so 16,000 Hz gives 1,920 samples in 120 ms and 3,840 bytes. Partial
  // samples are dropped: 17 Hz gives 2.04 samples, so 4 bytes, while 16 Hz gives 1.92, so 2. Rates
  // 0 and 1 would give nothing and are raised to one sample. The last row overflows 32 bits if
  // multiplied by 120 without widening.
  const std::pair<std::uint32_t, std::size_t> table[] = {
      {16'000, 3'840},  {8'000, 1'920}, {48'000, 11'520},
      {44'100, 10'584}, {0, 2},         {1, 2},
      {16, 2},          {17, 4},        {4'294'967'295U, 1'030'792'150},
  };
  for (const auto& [rate, size] : table) {
    EXPECT_EQ(replay_chunk_size(rate), size) << rate;
  }
  EXPECT_DOUBLE_EQ(recording_seconds(320'000, 16'000), 10.0);
  // A rate of 0 must not divide by zero; it counts as 1 here, so two samples last 2 seconds.
  EXPECT_DOUBLE_EQ(recording_seconds(4, 0), 2.0);
}

// Everything a replay sends, in order, until the channel closes.
std::vector<std::size_t> replayed_sizes(std::string pcm, std::size_t chunk) {
  auto [sender, receiver] = runtime::make_channel<audio::AudioChunk>();
  // The replay finishes before anything is received, so the channel has to hold every chunk. A
  // full channel that made the sender wait would hang this helper.
  test::run_task(replay_recording_task(std::move(pcm), std::move(sender), chunk, 0ms));
  std::vector<std::size_t> sizes;
  while (auto next = receiver.receive_for(0ms)) {
    sizes.push_back(next->size());
  }
  // An empty result from receive_for(0ms) could also mean that no chunk is waiting yet; this tells
  // the two apart.
  EXPECT_TRUE(receiver.is_closed()) << "the sender is released at the end";
  return sizes;
}

TEST(ReplayTask, SendsTheRecordingInSlicesAndClosesTheChannel) {
  std::string ten_seconds(320'000, '\0');
  for (std::size_t i = 0; i < ten_seconds.size(); ++i) ten_seconds[i] = static_cast<char>(i % 251);
  const auto sizes = replayed_sizes(ten_seconds, replay_chunk_size(16'000));
  // 83 full slices of 3,840 bytes make 318,720, which leaves 1,280 for the last one.
  ASSERT_EQ(sizes.size(), 84u);
  EXPECT_EQ(sizes.front(), 3'840u);
  EXPECT_EQ(sizes.back(), 1'280u);
  EXPECT_TRUE(replayed_sizes("", 2).empty());
}

// With an hour between chunks, a replay that went on after its stream is gone would be waiting
// for the second chunk's turn; one that stops has ended once nothing is left to run.
TEST(ReplayTask, StopsWhenTheStreamIsGone) {
  // Moving the receiver into the inner block destroys it there, while the sender stays usable.
  auto [sender, receiver] = runtime::make_channel<audio::AudioChunk>();
  { const auto gone = std::move(receiver); }
  runtime::asio::io_context context;
  bool ended = false;
  runtime::asio::co_spawn(context,
                          replay_recording_task(std::string(40'000, 'a'), std::move(sender), 2, 1h),
                          [&ended](const std::exception_ptr& error) {
                            EXPECT_FALSE(error);
                            ended = true;
                          });
  // poll() runs only handlers that are ready and never waits for a timer, so a replay sleeping for
  // the hour leaves the loop with ended still false.
  while (context.poll() > 0) {
  }
  EXPECT_TRUE(ended) << "the replay still waits to send the rest of the recording";
}

// A history with one recorded entry, a service that grants, a stream that collects the audio
// and answers a transcript, and a pipeline that answers `pipeline_text`.
class RetryEntry : public ::testing::Test {
 public:
  // Also called directly by a test that needs a fresh entry for each case, so it replaces the id,
  // store and recording. It does not reset the fakes' settings or records.
  void SetUp() override {
    id = support::new_uuid_v4();
    auto store = std::make_shared<state::HistoryStore>();
    store->path = dir.path() / "history.json";
    store->audio_dir = dir.path() / "audio";
    std::filesystem::create_directories(store->audio_dir);
    state::HistoryEntry failed;
    failed.id = id;
    failed.createdAt = 500;
    // Differs from the half second of audio written below, so a usage of 0.5 shows that the
    // recording was measured and this field was not used.
    failed.durationMs = 3'000;
    failed.app = "Mail";
    failed.mode = state::DictationTask::translate;
    failed.failed = true;
    failed.error = "network";
    failed.hasAudio = true;
    store->entries.push_back(failed);
    history = std::make_unique<state::HistoryCell>(std::move(store));
    write_recording(state::build_wav(std::string(8'000, '\x01'), 8'000));
  }
  void write_recording(const std::string& bytes) {
    ASSERT_TRUE(support::write_file(dir.path() / "audio" / (id + ".wav"), bytes,
                                    support::FileMode::standard));
  }

  RetryDeps deps() {
    return RetryDeps{
        .history = *history,
        .blocking_pool = pool,
        .stream =
            {.request_grant = [this]()
                 -> runtime::Task<std::expected<backend::GrantedSession, backend::SessionError>> {
               // A coroutine lambda reaches its captures through the closure object, so the
               // RetryDeps holding it must outlive the running task.
               if (grant_error) co_return std::unexpected(*grant_error);
               backend::GrantedSession granted;
               granted.grant.sessionId = "s1";
               granted.base_url = "http://service";
               co_return granted;
             },
             .run_stream = [this](soniox::StreamConfig config, soniox::AudioReceiver audio,
                                  soniox::TranscriptPublisher publisher)
                 -> runtime::Task<soniox::StreamOutcome> {
               configs.push_back(config);
               // Reads until the channel closes, and only then reports an error, so a failed
               // stream has still consumed the whole recording.
               while (auto chunk = co_await audio.receive()) {
                 chunk_sizes.push_back(chunk->size());
                 if (on_chunk) on_chunk();
               }
               if (stream_error) co_return std::unexpected(*stream_error);
               soniox::StreamResult result;
               result.snapshot.final_text = "heard words";
               publisher(result.snapshot);
               co_return result;
             },
             .report_usage =
                 [this](backend::AiSession session, double seconds) {
                   usage.emplace_back(session.session_id, seconds);
                 },
             .read_settings = [] { return state::Settings{}; },
             .emit_transcript = [this](const std::string&) { ++live_events; }},
        .run_pipeline = [this](text::PipelineJob job) -> runtime::Task<text::PipelineResult> {
          jobs.push_back(job);
          text::PipelineOutput output;
          output.text = pipeline_text;
          output.raw_text = "heard words";
          output.unpolished = "never used";
          output.polished = true;
          co_return output;
        },
        .copy_to_clipboard = [this](const std::string& text) { clipboard = text; },
        .emit_history_updated =
            [this](const state::HistoryEntry& entry) { events.push_back(entry); },
        .tick = 0ms};
  }
  std::expected<state::HistoryEntry, std::string> retry() {
    return test::run_task(retry_history_entry(deps(), id));
  }
  // Returns a copy of the first entry. It must not be called once the store is empty, as front()
  // is then undefined.
  state::HistoryEntry stored() {
    return history->with([](state::HistoryStore& store) { return store.entries.front(); });
  }

  test::TempDir dir;
  runtime::asio::thread_pool pool{1};
  std::string id;
  std::unique_ptr<state::HistoryCell> history;
  std::optional<backend::SessionError> grant_error;
  std::optional<soniox::SpeechError> stream_error;
  std::string pipeline_text = "Heard words. ";
  std::function<void()> on_chunk;
  std::vector<soniox::StreamConfig> configs;
  std::vector<std::size_t> chunk_sizes;
  std::vector<std::pair<std::string, double>> usage;
  std::vector<text::PipelineJob> jobs;
  std::optional<std::string> clipboard;
  std::vector<state::HistoryEntry> events;
  int live_events = 0;
};

TEST_F(RetryEntry, RewritesTheEntryAndPutsTheTextOnTheClipboard) {
  const auto result = retry();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->text, "Heard words.") << "no trailing space";
  EXPECT_EQ(result->rawText, "heard words");
  EXPECT_EQ(result->mode, state::DictationTask::translate);
  EXPECT_FALSE(result->failed);
  EXPECT_FALSE(result->inserted);
  EXPECT_EQ(stored(), *result);
  EXPECT_EQ(events, std::vector<state::HistoryEntry>{*result});
  EXPECT_EQ(clipboard, "Heard words.");
  EXPECT_EQ(history->with([](state::HistoryStore& store) { return store.totals.dictations; }), 1u)
      << "a failed entry joins the totals";

  ASSERT_EQ(configs.size(), 1u);
  EXPECT_EQ(configs[0].sample_rate, 8'000u);
  EXPECT_TRUE(configs[0].translation_target.has_value());
  // The recording's 8,000 bytes at 8,000 Hz make four slices of 1,920 and a rest of 320, so the
  // WAV header is not sent as audio.
  EXPECT_EQ(chunk_sizes, (std::vector<std::size_t>{1'920, 1'920, 1'920, 1'920, 320}));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].transcript.final_text, "heard words");
  EXPECT_EQ(jobs[0].task, state::DictationTask::translate);
  EXPECT_TRUE(jobs[0].stream_translated);
  EXPECT_EQ(jobs[0].app_context, (state::AppContext{"Mail", state::AppCategory::other}));
  EXPECT_EQ(usage, (std::vector<std::pair<std::string, double>>{{"s1", 0.5}}));
  EXPECT_EQ(live_events, 0) << "a retry shows no live text";
}

TEST_F(RetryEntry, FailuresLeaveTheEntryAsItWas) {
  struct Case {
    const char* label;
    std::function<void(RetryEntry&)> arrange;
    std::string error;
    bool streamed;
  };
  // The first four cases fail before a stream starts. The truncated file keeps 30 bytes, too few
  // for a complete header, and the last case yields only whitespace, which is empty after
  // trimming.
  const Case cases[] = {
      {"no recording",
       [](RetryEntry& t) { std::filesystem::remove(t.dir.path() / "audio" / (t.id + ".wav")); },
       state::t("error.recordingGone"), false},
      {"stereo WAV",
       [](RetryEntry& t) {
         std::string wav = state::build_wav("abcd", 8'000);
         // Byte 22 of a WAV header is the low byte of the channel count, so this turns mono into
         // stereo.
         wav[22] = 2;
         t.write_recording(wav);
       },
       state::t("error.recordingDamaged"), false},
      {"truncated WAV",
       [](RetryEntry& t) { t.write_recording(state::build_wav("", 8'000).substr(0, 30)); },
       state::t("error.recordingDamaged"), false},
      {"not signed in",
       [](RetryEntry& t) { t.grant_error = backend::SessionError(backend::NeedsSignIn{}); },
       backend::dictation_error_message(backend::NeedsSignIn{}), false},
      {"stream failed",
       [](RetryEntry& t) { t.stream_error = soniox::SpeechError(soniox::ConnectError{"refused"}); },
       soniox::speech_error_message(soniox::ConnectError{"refused"}), true},
      {"nothing heard", [](RetryEntry& t) { t.pipeline_text = " \n"; },
       state::t("error.noSpeechInRecording"), true},
  };
  for (const auto& c : cases) {
    // The records compared by count are cleared for each case. Events and clipboard are not, so
    // those checks cover all the cases run so far.
    SetUp();
    configs.clear();
    usage.clear();
    c.arrange(*this);
    // Taken after the case is arranged, so that only changes made by the retry itself can show up.
    const auto before = stored();
    EXPECT_EQ(retry(), std::unexpected(c.error)) << c.label;
    EXPECT_EQ(stored(), before) << c.label;
    EXPECT_TRUE(events.empty()) << c.label;
    EXPECT_EQ(clipboard, std::nullopt) << c.label;
    EXPECT_EQ(usage.size(), c.streamed ? 1u : 0u) << c.label << ": usage after every stream";
    grant_error.reset();
    stream_error.reset();
    pipeline_text = "Heard words. ";
  }
}

TEST_F(RetryEntry, AnEntryDeletedDuringTheStreamKeepsTheClipboardText) {
  // The retry has already found its entry when the first chunk arrives, so the loss shows up only
  // at the rewrite. The text must reach the clipboard even then, or the user would lose it.
  on_chunk = [this] { history->with([](state::HistoryStore& store) { store.entries.clear(); }); };
  EXPECT_EQ(retry(), std::unexpected(state::t("error.historyGone")));
  EXPECT_EQ(clipboard, "Heard words.");
  EXPECT_TRUE(events.empty());

  EXPECT_EQ(test::run_task(retry_history_entry(deps(), "unknown")),
            std::unexpected(state::t("error.historyGone")));
}

// The rewrite saves history.json, which blocks on the disk: it runs on the blocking pool, never
// on the runtime worker that runs the retry. A save that fails (its temporary file cannot be
// made) tells the user from the thread that saved.
TEST_F(RetryEntry, TheRewriteIsSavedOnTheBlockingPool) {
  std::vector<bool> told_on_pool;
  history->with([&](state::HistoryStore& store) {
    // The callback refers to a local of this test, while the store belongs to the fixture and
    // lives longer, so no save may happen after the body ends.
    store.notices = std::make_shared<state::StoreNotices>([&](const state::StoreNotice&) {
      told_on_pool.push_back(pool.get_executor().running_in_this_thread());
    });
  });
  // A directory with something in it occupies the temporary file's path, so the file cannot be
  // opened for writing and a plain remove would not clear it.
  std::filesystem::create_directories(dir.path() / "history.json.tmp" / "in the way");
  // A failed save does not fail the retry; the user still gets the text.
  ASSERT_TRUE(retry());
  // One element means one notice, and true means that it came from a thread of the pool.
  EXPECT_EQ(told_on_pool, std::vector<bool>{true});
}

}  // namespace
}  // namespace brisel::replay
