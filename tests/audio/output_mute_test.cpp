#include "audio/output_mute.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_output_mixer.hpp"

namespace brisel::audio {
namespace {

using test::FakeOutputMixer;
using Write = FakeOutputMixer::Write;

class OutputMuteTest : public testing::Test {
 protected:
  std::shared_ptr<FakeOutputMixer> mixer = std::make_shared<FakeOutputMixer>();
  OutputMute mute{mixer, std::chrono::milliseconds(0)};

  void mute_now() { mute.mute_output(mute.request_mute()); }
};

TEST_F(OutputMuteTest, MutesTheDefaultDeviceAndRestoresIt) {
  mixer->default_device = 7;
  mixer->devices[7].mute = false;
  mute_now();
  EXPECT_EQ(mute.saved(), SavedOutput(SavedMute{7}));
  EXPECT_EQ(mixer->devices[7].mute, true);
  mute.restore_output_audio();
  EXPECT_EQ(mixer->devices[7].mute, false);
  EXPECT_EQ(mute.saved(), SavedOutput(NothingSaved{}));
}

TEST_F(OutputMuteTest, AnAlreadyMutedDeviceIsNeitherSavedNorUnmuted) {
  mixer->default_device = 7;
  mixer->devices[7].mute = true;
  mute_now();
  EXPECT_EQ(mute.saved(), SavedOutput(NothingSaved{}));
  mute.restore_output_audio();
  EXPECT_EQ(mixer->devices[7].mute, true);
  EXPECT_TRUE(mixer->writes.empty());
}

TEST_F(OutputMuteTest, TheUserUnmutingMeanwhileMeansTheRestoreWritesNothing) {
  mixer->default_device = 7;
  mixer->devices[7].mute = false;
  mute_now();
  mixer->devices[7].mute = false;
  mixer->writes.clear();
  mute.restore_output_audio();
  EXPECT_TRUE(mixer->writes.empty());
}

TEST_F(OutputMuteTest, LowersVolumesOfADeviceWithoutMute) {
  struct Case {
    std::map<std::uint32_t, float> volumes;
    std::vector<std::pair<std::uint32_t, float>> saved;
  };
  const Case cases[] = {
      // The main volume silences everything: channels 1 and 2 are left alone.
      {{{0, 0.6F}, {1, 0.5F}, {2, 0.7F}}, {{0, 0.6F}}},
      // Without a main volume each channel is lowered.
      {{{1, 0.5F}, {2, 0.7F}}, {{1, 0.5F}, {2, 0.7F}}},
      // A main volume already at 0 counts as not lowered: the channels are tried.
      {{{0, 0.0F}, {1, 0.5F}}, {{1, 0.5F}}},
  };
  for (const auto& c : cases) {
    mixer->default_device = 3;
    mixer->devices = {{3, FakeOutputMixer::Device{std::nullopt, c.volumes, false}}};
    mute_now();
    ASSERT_EQ(mute.saved(), SavedOutput(SavedVolumes{3, c.saved}));
    for (const auto& [element, previous] : c.saved) {
      EXPECT_EQ(mixer->devices[3].volumes[element], 0.0F);
    }
    mute.restore_output_audio();
    EXPECT_EQ(mixer->devices[3].volumes, c.volumes);
  }
}

TEST_F(OutputMuteTest, AVolumeTheUserRaisedMeanwhileIsLeftAlone) {
  mixer->default_device = 3;
  mixer->devices[3].volumes = {{0, 0.6F}};
  mute_now();
  mixer->devices[3].volumes[0] = 0.3F;
  mute.restore_output_audio();
  EXPECT_EQ(mixer->devices[3].volumes[0], 0.3F);
}

TEST_F(OutputMuteTest, RestoresTheDeviceItMutedNotTheNewDefault) {
  mixer->default_device = 7;
  mixer->devices[7].mute = false;
  mixer->devices[8].mute = false;
  mute_now();
  mixer->default_device = 8;
  mute.restore_output_audio();
  EXPECT_EQ(mixer->writes, (std::vector<Write>{{7, std::nullopt, 1.0F}, {7, std::nullopt, 0.0F}}));
}

TEST_F(OutputMuteTest, ARestoreOrANewerRequestOvertakesAPendingMute) {
  mixer->default_device = 7;
  mixer->devices[7].mute = false;
  const auto old_token = mute.request_mute();
  mute.restore_output_audio();  // the dictation ended before the mute came due
  mute.mute_output(old_token);
  EXPECT_EQ(mute.saved(), SavedOutput(NothingSaved{}));

  const auto first = mute.request_mute();
  const auto second = mute.request_mute();
  mute.mute_output(first);
  EXPECT_EQ(mute.saved(), SavedOutput(NothingSaved{}));
  mute.mute_output(second);
  EXPECT_EQ(mute.saved(), SavedOutput(SavedMute{7}));
}

TEST_F(OutputMuteTest, TwoRestoresInARowOnlyRaiseTheGeneration) {
  mixer->default_device = 7;
  mixer->devices[7].mute = false;
  mute_now();
  mute.restore_output_audio();
  const auto generation = mute.generation();
  const auto writes = mixer->writes.size();
  mute.restore_output_audio();
  EXPECT_EQ(mute.generation(), generation + 1);
  EXPECT_EQ(mixer->writes.size(), writes);
}

TEST_F(OutputMuteTest, FailuresSaveNothing) {
  mute_now();  // no default device
  EXPECT_EQ(mute.saved(), SavedOutput(NothingSaved{}));
  mixer->default_device = 7;
  mixer->devices[7] = FakeOutputMixer::Device{false, {}, true};  // writes fail
  mute_now();
  EXPECT_EQ(mute.saved(), SavedOutput(NothingSaved{}));
  mixer->devices[7] = FakeOutputMixer::Device{std::nullopt, {}, false};  // nothing settable
  mute_now();
  EXPECT_EQ(mute.saved(), SavedOutput(NothingSaved{}));
}

TEST(OutputMuteDelay, ARestoreWithinTheDelayKeepsTheOutputUnmuted) {
  auto mixer = std::make_shared<FakeOutputMixer>();
  mixer->default_device = 7;
  mixer->devices[7].mute = false;
  OutputMute mute(mixer, std::chrono::milliseconds(100));
  const auto token = mute.request_mute();
  std::thread pending([&] { mute.mute_output(token); });
  mute.restore_output_audio();
  pending.join();
  EXPECT_EQ(mixer->devices[7].mute, false);
  EXPECT_TRUE(mixer->writes.empty());
}

}  // namespace
}  // namespace brisel::audio
