#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

#include "audio/output_mute.hpp"
#include "audio/sounds.hpp"
#include "audio_host/pulse/ogg_vorbis.hpp"
#include "audio_host/pulse/pulse_audio_host.hpp"
#include "audio_host/pulse/pulse_output_mixer.hpp"
#include "audio_host/pulse/pulse_sound_player.hpp"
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
  EXPECT_FALSE(mixer.read_volume(*sink + 100, 0));
  EXPECT_FALSE(mixer.write_mute(*sink + 100, true));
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

TEST_F(PulseOutputTest, AMissingOrDamagedFileIsSilent) {
  PulseSoundPlayer player;
  player.play_file(daemon->dir() / "missing.oga", 0.3F);
  player.play_file(daemon->dir() / "daemon.pa", 0.3F);  // not a sound at all
  SUCCEED() << "neither file reached the server, and nothing failed";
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
