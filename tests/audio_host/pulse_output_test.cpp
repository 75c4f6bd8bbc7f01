#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/output_mute.hpp"
#include "audio/sounds.hpp"
#include "audio_host/pulse/ogg_vorbis.hpp"
#include "audio_host/pulse/pulse_audio_host.hpp"
#include "audio_host/pulse/pulse_output_mixer.hpp"
#include "audio_host/pulse/pulse_sound_player.hpp"
#include "support_code/child_process.hpp"
#include "support_code/pulse_daemon.hpp"

namespace brisel::audio_host::pulse {
namespace {

using namespace std::chrono_literals;
using test::PulseDaemon;

class PulseOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!PulseDaemon::binary_available()) {
      GTEST_SKIP() << "pulseaudio is not installed";
    }
    daemon.emplace();
    ASSERT_EQ(daemon->error(), "");
    daemon->use_in_this_process();
  }

  std::string sink_query(const std::string& what) const {
    return daemon->pactl({what, "null"}).output;
  }

  std::optional<PulseDaemon> daemon;
};

TEST_F(PulseOutputTest, MutesTheDefaultSinkAndRestoresIt) {
  auto mixer = std::make_shared<PulseOutputMixer>();
  audio::OutputMute mute(mixer, 0ms);
  mute.mute_output(mute.request_mute());
  EXPECT_TRUE(std::holds_alternative<audio::SavedMute>(mute.saved()));
  EXPECT_EQ(sink_query("get-sink-mute"), "Mute: yes\n");
  mute.restore_output_audio();
  EXPECT_EQ(sink_query("get-sink-mute"), "Mute: no\n");

  // Muted by the user before the dictation: left muted.
  ASSERT_EQ(daemon->pactl({"set-sink-mute", "null", "1"}).status, 0);
  mute.mute_output(mute.request_mute());
  EXPECT_TRUE(std::holds_alternative<audio::NothingSaved>(mute.saved()));
  mute.restore_output_audio();
  EXPECT_EQ(sink_query("get-sink-mute"), "Mute: yes\n");
}

// The mute's watch of the user's own unmute is set up once the server has answered its
// subscription; a subscription whose answer never wakes the waiter gives no watch at all, after a
// wait that held every short dictation's end.
TEST_F(PulseOutputTest, TheMuteWatchIsSetUpAndHearsTheUsersUnmute) {
  PulseOutputMixer mixer;
  const auto device = mixer.default_output_device();
  ASSERT_TRUE(device.has_value());
  std::atomic<int> unmutes = 0;
  ASSERT_TRUE(mixer.write_mute(*device, true));
  const auto watch = mixer.watch_mute(*device, [&](bool muted) {
    if (!muted) ++unmutes;
  });
  ASSERT_NE(watch, nullptr) << "the subscription was never answered";
  ASSERT_EQ(daemon->pactl({"set-sink-mute", "null", "0"}).status, 0);
  for (int waited = 0; unmutes == 0 && waited < 500; ++waited) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GT(unmutes, 0);
}

// A run that ends without its restore (a crash) is undone by the next one, through the record
// in the runtime folder, unless the user took the output back while it ran.
TEST_F(PulseOutputTest, TheNextStartUndoesTheMuteOfACrashedRun) {
  const auto record = daemon->dir() / "output-mute";
  const auto start = [&] {
    return std::make_unique<audio::OutputMute>(std::make_shared<PulseOutputMixer>(), 0ms, record);
  };
  {
    auto crashed = start();
    crashed->mute_output(crashed->request_mute());
    ASSERT_EQ(sink_query("get-sink-mute"), "Mute: yes\n");
  }
  EXPECT_EQ(audio::OutputRecordFile(record).load(), (audio::RecordedOutput{"null", {}}));
  start()->restore_left_over();
  EXPECT_EQ(sink_query("get-sink-mute"), "Mute: no\n");
  EXPECT_FALSE(std::filesystem::exists(record));

  {
    auto crashed = start();
    crashed->mute_output(crashed->request_mute());
    ASSERT_EQ(daemon->pactl({"set-sink-mute", "null", "0"}).status, 0);
    // The watch has seen the user's unmute once the record is gone.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(std::filesystem::exists(record));
    ASSERT_EQ(daemon->pactl({"set-sink-mute", "null", "1"}).status, 0);
  }
  start()->restore_left_over();
  EXPECT_EQ(sink_query("get-sink-mute"), "Mute: yes\n");
}

// The server restarts during a muted dictation and brings the mute back from its own store, as
// desktops' servers do, after the dictation has ended: the program puts the sink back once the
// server answers, without waiting for another dictation.
TEST_F(PulseOutputTest, AMuteCutOffByARestartingServerIsPutBackOnceItAnswers) {
  ASSERT_TRUE(daemon->remember_device_state());
  const auto record = daemon->dir() / "output-mute";
  audio::OutputMute mute(std::make_shared<PulseOutputMixer>(), 0ms, record);
  mute.mute_output(mute.request_mute());
  ASSERT_EQ(sink_query("get-sink-mute"), "Mute: yes\n");
  daemon->stop();
  mute.restore_output_audio();  // the dictation ends while the server is away
  EXPECT_TRUE(std::filesystem::exists(record));
  ASSERT_TRUE(daemon->start()) << daemon->error();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_EQ(sink_query("get-sink-mute"), "Mute: no\n");
}

// The program's mixer, telling the test each time the server answers that it has no sink by a
// name the program looks for.
class MissReportingMixer final : public OutputMixer {
 public:
  // Whether the server has said, within a generous while, that it has no sink `name`.
  bool wait_for_miss(const std::string& name) {
    std::unique_lock lock(mutex_);
    return missed_.wait_for(lock, 30s, [&] { return std::ranges::count(misses_, name) > 0; });
  }

  std::optional<OutputDeviceId> default_output_device() override {
    return inner_.default_output_device();
  }
  bool mute_settable(OutputDeviceId device) override { return inner_.mute_settable(device); }
  OutputResult<bool> read_mute(OutputDeviceId device) override { return inner_.read_mute(device); }
  OutputResult<void> write_mute(OutputDeviceId device, bool muted) override {
    return inner_.write_mute(device, muted);
  }
  bool volume_settable(OutputDeviceId device, std::uint32_t element) override {
    return inner_.volume_settable(device, element);
  }
  OutputResult<float> read_volume(OutputDeviceId device, std::uint32_t element) override {
    return inner_.read_volume(device, element);
  }
  OutputResult<void> write_volume(OutputDeviceId device, std::uint32_t element,
                                  float volume) override {
    return inner_.write_volume(device, element, volume);
  }
  OutputResult<std::string> device_name(OutputDeviceId device) override {
    return inner_.device_name(device);
  }
  OutputResult<OutputDeviceId> device_named(const std::string& name) override {
    auto found = inner_.device_named(name);
    if (found == std::unexpected(OutputError::no_device)) {
      const std::lock_guard lock(mutex_);
      misses_.push_back(name);
      missed_.notify_all();
    }
    return found;
  }
  std::unique_ptr<OutputWatch> watch_mute(OutputDeviceId device,
                                          std::function<void(bool)> on_change) override {
    return inner_.watch_mute(device, std::move(on_change));
  }

 private:
  PulseOutputMixer inner_;
  std::mutex mutex_;
  std::condition_variable missed_;
  std::vector<std::string> misses_;
};

// A server that starts (restarted, or at login) answers before it has made all its sinks again
// (a sound card found a moment later, a headset that connects again). The muted sink is not
// there at the first look: it is looked for again, and once it comes, muted from the server's
// store, it is put back.
TEST_F(PulseOutputTest, AMutedSinkThatComesAMomentAfterTheServerIsPutBack) {
  ASSERT_TRUE(daemon->remember_device_state());
  ASSERT_TRUE(daemon->load_module("module-null-sink", {"sink_name=speakers"}));
  ASSERT_EQ(daemon->pactl({"set-default-sink", "speakers"}).status, 0);
  const auto record = daemon->dir() / "output-mute";
  auto mixer = std::make_shared<MissReportingMixer>();
  audio::OutputMute mute(mixer, 0ms, record);
  mute.mute_output(mute.request_mute());
  ASSERT_EQ(daemon->pactl({"get-sink-mute", "speakers"}).output, "Mute: yes\n");
  daemon->stop();
  mute.restore_output_audio();                      // the dictation ends while the server is away
  ASSERT_TRUE(daemon->start()) << daemon->error();  // with the null sink only, at first
  ASSERT_TRUE(mixer->wait_for_miss("speakers")) << "the program did not look for the sink";
  ASSERT_TRUE(daemon->load_module("module-null-sink", {"sink_name=speakers"}));
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  (void)mute.saved();  // after the retries, which hold the lock
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_EQ(daemon->pactl({"get-sink-mute", "speakers"}).output, "Mute: no\n") << "muted for good";
}

// A server numbers its sinks anew when it restarts: the muted sink's old number may now be
// another sink's. The restore puts back the sink it muted, found by name, and leaves the sink
// that took its number (muted by the user) alone.
TEST_F(PulseOutputTest, ARestoreAfterTheServerRestartedFindsTheMutedSinkByName) {
  ASSERT_TRUE(daemon->load_module("module-null-sink", {"sink_name=speakers"}));
  ASSERT_EQ(daemon->pactl({"set-default-sink", "speakers"}).status, 0);
  audio::OutputMute mute(std::make_shared<PulseOutputMixer>(), 0ms, daemon->dir() / "output-mute");
  mute.mute_output(mute.request_mute());
  ASSERT_EQ(mute.saved(), audio::SavedOutput(audio::SavedMute{1}));
  daemon->stop();
  ASSERT_TRUE(daemon->start()) << daemon->error();
  for (const char* sink : {"headset", "speakers"}) {  // 1 and 2 now
    ASSERT_TRUE(daemon->load_module("module-null-sink", {std::string("sink_name=") + sink}));
    ASSERT_EQ(daemon->pactl({"set-sink-mute", sink, "1"}).status, 0);
  }
  mute.restore_output_audio();
  EXPECT_EQ(daemon->pactl({"get-sink-mute", "headset"}).output, "Mute: yes\n");
  EXPECT_EQ(daemon->pactl({"get-sink-mute", "speakers"}).output, "Mute: no\n");
  EXPECT_FALSE(std::filesystem::exists(daemon->dir() / "output-mute"));
}

// The program's mixer on the test's own server, which stops (SIGSTOP) once `begin` is called, as
// an overloaded or resuming machine pauses it: from the answer to `stall_after` on (at once when
// empty) until a request `resume_after` has gone unanswered. Let go however the test ends.
class StallingMixer final : public OutputMixer {
 public:
  StallingMixer(pid_t server, std::string stall_after, std::string resume_after)
      : server_(server),
        stall_after_(std::move(stall_after)),
        resume_after_(std::move(resume_after)) {}
  ~StallingMixer() override { resume(); }
  StallingMixer(const StallingMixer&) = delete;
  StallingMixer& operator=(const StallingMixer&) = delete;

  void begin() {
    armed_ = true;
    if (stall_after_.empty()) stall();
  }
  // Whether the server stalled and was let go again.
  [[nodiscard]] bool stalled_and_resumed() const { return resumed_; }

  std::optional<OutputDeviceId> default_output_device() override {
    return inner_.default_output_device();
  }
  bool mute_settable(OutputDeviceId device) override { return inner_.mute_settable(device); }
  OutputResult<bool> read_mute(OutputDeviceId device) override {
    return around("read_mute", inner_.read_mute(device));
  }
  OutputResult<void> write_mute(OutputDeviceId device, bool muted) override {
    return around("write_mute", inner_.write_mute(device, muted));
  }
  bool volume_settable(OutputDeviceId device, std::uint32_t element) override {
    return inner_.volume_settable(device, element);
  }
  OutputResult<float> read_volume(OutputDeviceId device, std::uint32_t element) override {
    return around("read_volume", inner_.read_volume(device, element));
  }
  OutputResult<void> write_volume(OutputDeviceId device, std::uint32_t element,
                                  float volume) override {
    return around("write_volume", inner_.write_volume(device, element, volume));
  }
  OutputResult<std::string> device_name(OutputDeviceId device) override {
    return around("device_name", inner_.device_name(device));
  }
  OutputResult<OutputDeviceId> device_named(const std::string& name) override {
    return around("device_named", inner_.device_named(name));
  }
  std::unique_ptr<OutputWatch> watch_mute(OutputDeviceId device,
                                          std::function<void(bool)> on_change) override {
    return inner_.watch_mute(device, std::move(on_change));
  }

 private:
  template <class T>
  OutputResult<T> around(std::string_view call, OutputResult<T> result) {
    const bool unanswered = !result && result.error() == OutputError::no_answer;
    if (armed_ && call == stall_after_ && !unanswered && !stalled_ && !resumed_) {
      stall();
    } else if (call == resume_after_ && unanswered && stalled_) {
      resume();
      resumed_ = true;
    }
    return result;
  }
  void stall() {
    ::kill(server_, SIGSTOP);
    stalled_ = true;
  }
  void resume() {
    if (stalled_) ::kill(server_, SIGCONT);
    stalled_ = false;
  }

  PulseOutputMixer inner_;
  pid_t server_;
  std::string stall_after_;
  std::string resume_after_;
  bool armed_ = false;
  bool stalled_ = false;
  bool resumed_ = false;
};

// A dictation that muted the output ends while the server stalls for some seconds, and the
// server answers again between two requests of the restore: the sink is unmuted once it does,
// and the record of the mute stays until then. A request that timed out says nothing about the
// sink, which is there all along.
TEST_F(PulseOutputTest, AStalledServerAcrossTheEndOfADictationUnmutesOnceItAnswers) {
  struct Case {
    const char* name;
    const char* stall_after;
    const char* resume_after;
  };
  const Case cases[] = {
      // The restore's name check times out; so does the first lookup by name that follows, and
      // the server answers the request after it.
      {"stalled from the key-up until a lookup by name timed out", "", "device_named"},
      // The name check is answered; the read of the mute switch is not.
      {"stalled after the name check until the mute read timed out", "device_name", "read_mute"},
  };
  const auto record = daemon->dir() / "output-mute";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(daemon->pactl({"set-sink-mute", "null", "0"}).status, 0);
    auto mixer = std::make_shared<StallingMixer>(daemon->pid(), c.stall_after, c.resume_after);
    audio::OutputMute mute(mixer, 0ms, record);
    mute.mute_output(mute.request_mute());
    ASSERT_EQ(sink_query("get-sink-mute"), "Mute: yes\n");
    mixer->begin();
    mute.restore_output_audio();  // the key-up
    EXPECT_TRUE(std::filesystem::exists(record)) << "dropped while the server did not answer";
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    (void)mute.saved();  // after the retries, which hold the lock
    EXPECT_TRUE(mixer->stalled_and_resumed());
    EXPECT_FALSE(std::filesystem::exists(record));
    EXPECT_EQ(sink_query("get-sink-mute"), "Mute: no\n");
  }
}

TEST_F(PulseOutputTest, ReadsAndWritesSinkVolumes) {
  PulseOutputMixer mixer;
  const auto sink = mixer.default_output_device();
  ASSERT_TRUE(sink);
  EXPECT_TRUE(mixer.volume_settable(*sink, 0));
  EXPECT_TRUE(mixer.volume_settable(*sink, 2));
  EXPECT_FALSE(mixer.volume_settable(*sink, 3));  // a stereo sink has two channels
  EXPECT_NEAR(*mixer.read_volume(*sink, 0), 1.0F, 0.001F);
  ASSERT_TRUE(mixer.write_volume(*sink, 2, 0.25F));
  EXPECT_NEAR(*mixer.read_volume(*sink, 2), 0.25F, 0.001F);
  EXPECT_NEAR(*mixer.read_volume(*sink, 1), 1.0F, 0.001F);
  ASSERT_TRUE(mixer.write_volume(*sink, 0, 0.0F));
  EXPECT_EQ(*mixer.read_volume(*sink, 0), 0.0F);
  EXPECT_EQ(*mixer.read_volume(*sink, 1), 0.0F);
  // The server answers that there is no such sink: not the same as no answer at all.
  EXPECT_EQ(mixer.read_volume(*sink + 100, 0), std::unexpected(OutputError::no_device));
  EXPECT_EQ(mixer.read_volume(*sink, 3), std::unexpected(OutputError::no_device));
  EXPECT_EQ(mixer.write_mute(*sink + 100, true), std::unexpected(OutputError::no_device));
  EXPECT_EQ(mixer.device_named("headphones"), std::unexpected(OutputError::no_device));
  EXPECT_EQ(mixer.device_named("null"), *sink);
}

TEST_F(PulseOutputTest, PlaysTheSoundsAtThirtyPercent) {
  // Listen on the null sink's monitor while the error sound plays.
  const auto sources = daemon->pactl({"list", "short", "sources"}).output;
  ASSERT_EQ(sources.rfind("0\tnull.monitor", 0), 0U) << sources;
  PulseAudioHost host;
  std::atomic<float> loudest{0.0F};
  auto stream = host.build_input_stream(
      Device{0, false}, StreamRequest{2, 44'100, SampleFormat::F32},
      [&](const SampleBuffer& buffer) {
        for (const float sample : std::get<std::span<const float>>(buffer)) {
          if (std::abs(sample) > loudest.load()) {
            loudest.store(std::abs(sample));
          }
        }
      },
      [](const StreamError&) {});
  ASSERT_TRUE(stream);

  const auto path = audio::sound_file(audio::Sound::DictationFailed);
  const auto decoded = decode_ogg_vorbis(path);
  ASSERT_TRUE(decoded);
  float file_peak = 0.0F;
  for (const float sample : decoded->samples) {
    file_peak = std::max(file_peak, std::abs(sample));
  }
  PulseSoundPlayer player;
  const auto started = std::chrono::steady_clock::now();
  player.play_file(path, audio::kSoundVolume);
  // The null sink plays in real time, so returning after the sound's length shows that the
  // player waited for it (the null sink confirms the end late, in blocks of up to 2 s).
  EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
  std::this_thread::sleep_for(200ms);
  stream->reset();
  EXPECT_NEAR(loudest.load(), file_peak * audio::kSoundVolume, 0.02F);

  for (const auto sound : {audio::Sound::RecordingStarted, audio::Sound::RecordingStopped}) {
    const auto begin = std::chrono::steady_clock::now();
    player.play_file(audio::sound_file(sound), audio::kSoundVolume);
    // Only that it comes back at all: a player that never saw its stream end would hang here.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s);
  }
}

// The playback streams the server saw come and go, from `pactl subscribe` against the test's
// daemon. A change of the sink, made here, marks a place in the server's order of events.
class PlaybackEvents {
 public:
  explicit PlaybackEvents(const PulseDaemon& daemon) : daemon_(daemon) {
    // pactl subscribes a moment after it starts; mark until it reports one.
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (to_mark(200ms)) return;
    }
    ADD_FAILURE() << "pactl subscribe reported nothing";
  }

  // The playback stream events since the last mark.
  std::vector<std::string> since_mark() {
    auto events = to_mark(10s);
    EXPECT_TRUE(events) << "pactl subscribe did not report the mark";
    return events.value_or(std::vector<std::string>{});
  }

 private:
  std::optional<std::vector<std::string>> to_mark(std::chrono::milliseconds timeout) {
    EXPECT_EQ(daemon_.pactl({"set-sink-mute", "null", "toggle"}).status, 0);
    std::vector<std::string> events;
    while (auto line = watcher_.read_line(timeout)) {
      if (line->find("'change' on sink #") != std::string::npos) return events;
      if (line->find("on sink-input") != std::string::npos) events.push_back(*line);
    }
    return std::nullopt;
  }

  const PulseDaemon& daemon_;
  test::ChildProcess watcher_{{"pactl", "subscribe"}};
};

TEST_F(PulseOutputTest, AMissingOrDamagedFileIsSilent) {
  PlaybackEvents events(*daemon);
  // The first bytes of a real sound: an Ogg stream cut inside its headers.
  std::ifstream sound(audio::sound_file(audio::Sound::DictationFailed), std::ios::binary);
  std::string head(200, '\0');
  ASSERT_TRUE(sound.read(head.data(), static_cast<std::streamsize>(head.size())));
  const auto cut = daemon->dir() / "cut.oga";
  std::ofstream(cut, std::ios::binary) << head;

  PulseSoundPlayer player;
  for (const auto& file : {daemon->dir() / "missing.oga", daemon->dir() / "daemon.pa", cut}) {
    player.play_file(file, 0.3F);
    EXPECT_EQ(events.since_mark(), std::vector<std::string>{}) << file << " was played";
  }
}

TEST(PulseOutputWithoutServer, MutesNothingAndPlaysNothing) {
  test::TempDir dir;
  ::setenv("PULSE_SERVER", ("unix:" + (dir.path() / "missing").string()).c_str(), 1);
  ::setenv("PULSE_COOKIE", (dir.path() / "cookie").c_str(), 1);
  auto mixer = std::make_shared<PulseOutputMixer>();
  audio::OutputMute mute(mixer, 0ms);
  mute.mute_output(mute.request_mute());
  EXPECT_TRUE(std::holds_alternative<audio::NothingSaved>(mute.saved()));
  mute.restore_output_audio();
  PulseSoundPlayer player;
  player.play_file(audio::sound_file(audio::Sound::RecordingStarted), 0.3F);
}

}  // namespace
}  // namespace brisel::audio_host::pulse
