/*
 * Runs the input listing and the microphone prompt against a scripted host, whose counts of built
 * and live streams show what the prompt opened and closed.
 */
#include "audio/input_devices.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_audio_host.hpp"

namespace brisel::audio {
namespace {

using test::FakeAudioHost;
using test::FakeInputDevice;

TEST(InputDevices, ListsNamedInputDevicesInOrderKeepingDuplicates) {
  FakeAudioHost host;
  // The entry marked false and the one without a name drop out. The ids 5, 1, 3 of the rest are
  // unsorted, so the result must follow the host's order.
  host.devices = {
      FakeInputDevice{5, "Headset", true, {}, {}}, FakeInputDevice{2, "Speakers", false, {}, {}},
      FakeInputDevice{9, std::nullopt, true, {}, {}}, FakeInputDevice{1, "Headset", true, {}, {}},
      FakeInputDevice{3, "Array Mic", true, {}, {}}};
  EXPECT_EQ(list_input_devices(host),
            (std::vector<std::string>{"Headset", "Headset", "Array Mic"}));
  host.list_fails = true;
  EXPECT_TRUE(list_input_devices(host).empty());
}

TEST(InputDevices, ThePromptOpensTheDefaultDeviceBrieflyAndEndsQuietlyWithoutOne) {
  auto host = std::make_shared<FakeAudioHost>();
  host->devices = {FakeInputDevice{1, "Mic", true, {}, {}}};
  host->default_device = 1;
  const auto started = std::chrono::steady_clock::now();
  microphone_prompt_thread(host);
  // Only a lower bound: a loaded machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  EXPECT_EQ(host->streams_built(), 1);
  EXPECT_TRUE(host->last_opened()->is_default);
  EXPECT_EQ(host->live_streams(), 0);

  host->default_device.reset();
  testing::internal::CaptureStderr();
  microphone_prompt_thread(host);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("audio"), std::string::npos);
  // The count carries over from the first run, so a 1 here means the second run opened nothing.
  EXPECT_EQ(host->streams_built(), 1);
}

}  // namespace
}  // namespace brisel::audio
