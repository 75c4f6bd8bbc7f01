#include "audio/output_mute.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "fakes/fake_output_mixer.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::audio {
namespace {

using namespace std::chrono_literals;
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

// With a record file, as the program runs: a second instance on the same file stands for the
// next start after a crash (the first one is dropped without a restore).
class OutputMuteRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    mixer->default_device = 7;
    mixer->devices[7].mute = false;
  }
  std::unique_ptr<OutputMute> start(std::chrono::milliseconds retry = OutputMute::kLeftOverRetry) {
    return std::make_unique<OutputMute>(mixer, std::chrono::milliseconds(0), record_path, retry);
  }
  static void mute_now(OutputMute& mute) { mute.mute_output(mute.request_mute()); }
  [[nodiscard]] bool recorded() const { return std::filesystem::exists(record_path); }

  test::TempDir dir;
  std::filesystem::path record_path = dir.path() / "output-mute";
  std::shared_ptr<FakeOutputMixer> mixer = std::make_shared<FakeOutputMixer>();
};

TEST_F(OutputMuteRecordTest, TheRecordLastsFromTheMuteToTheRestore) {
  auto mute = start();
  mute_now(*mute);
  EXPECT_EQ(OutputRecordFile(record_path).load(), (RecordedOutput{"sink-7", {}}));
  mute->restore_output_audio();
  EXPECT_FALSE(recorded());
  EXPECT_EQ(mixer->devices[7].mute, false);

  // A mute that fails leaves no record behind.
  mixer->devices[7].fail_writes = true;
  mute_now(*mute);
  EXPECT_EQ(mute->saved(), SavedOutput(NothingSaved{}));
  EXPECT_FALSE(recorded());
}

TEST_F(OutputMuteRecordTest, WithoutARecordNothingIsMuted) {
  record_path = dir.path() / "missing-folder" / "output-mute";
  auto mute = start();
  mute_now(*mute);
  EXPECT_EQ(mute->saved(), SavedOutput(NothingSaved{}));
  EXPECT_TRUE(mixer->writes.empty());
}

TEST_F(OutputMuteRecordTest, TheNextStartUndoesWhatACrashLeftWhereItIsUnchanged) {
  struct Case {
    const char* name;
    std::function<void(FakeOutputMixer&)> meanwhile;
    bool muted_after;
    bool unmuted_at_start;
  };
  const Case cases[] = {
      {"untouched", [](FakeOutputMixer&) {}, false, true},
      {"unmuted by the user after the crash", [](FakeOutputMixer& m) { m.devices[7].mute = false; },
       false, false},
      {"unmuted and muted again while the program ran: the user took it back",
       [](FakeOutputMixer& m) {
         m.user_sets_mute(7, false);
         m.user_sets_mute(7, true);
       },
       true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mixer->devices[7].mute = false;
    {
      auto crashed = start();
      mute_now(*crashed);
      ASSERT_EQ(mixer->devices[7].mute, true);
      c.meanwhile(*mixer);
    }
    mixer->writes.clear();
    start()->restore_left_over();
    EXPECT_EQ(mixer->devices[7].mute, c.muted_after);
    EXPECT_EQ(mixer->writes.size(), c.unmuted_at_start ? 1U : 0U);
    EXPECT_FALSE(recorded());
  }
}

TEST_F(OutputMuteRecordTest, TheUserTakingTheOutputBackWinsOverTheRestore) {
  auto mute = start();
  mute_now(*mute);
  mixer->user_sets_mute(7, false);
  EXPECT_FALSE(recorded()) << "a later start would still unmute it";
  mixer->user_sets_mute(7, true);
  mixer->writes.clear();
  mute->restore_output_audio();
  EXPECT_EQ(mixer->devices[7].mute, true);
  EXPECT_TRUE(mixer->writes.empty());
  // The next dictation mutes and restores as usual.
  mixer->devices[7].mute = false;
  mute_now(*mute);
  mute->restore_output_audio();
  EXPECT_EQ(mixer->devices[7].mute, false);
}

TEST_F(OutputMuteRecordTest, LoweredVolumesComeBackAtTheNextStart) {
  mixer->default_device = 3;
  mixer->devices = {{3, FakeOutputMixer::Device{std::nullopt, {{1, 0.5F}, {2, 0.7F}}, false}}};
  {
    auto crashed = start();
    mute_now(*crashed);
    EXPECT_EQ(OutputRecordFile(record_path).load(),
              (RecordedOutput{"sink-3", {{1, 0.5F}, {2, 0.7F}}}));
  }
  mixer->devices[3].volumes[2] = 0.3F;  // raised by the user meanwhile
  start()->restore_left_over();
  EXPECT_EQ(mixer->devices[3].volumes, (std::map<std::uint32_t, float>{{1, 0.5F}, {2, 0.3F}}));
}

TEST_F(OutputMuteRecordTest, ALeftOverWaitsForTheSoundServer) {
  {
    auto crashed = start();
    mute_now(*crashed);
  }
  mixer->unreachable = true;
  auto mute = start();
  mute->restore_left_over();
  EXPECT_TRUE(recorded()) << "dropped while it could not be undone";
  mute_now(*mute);  // no mute while the earlier one is unsettled
  EXPECT_EQ(mute->saved(), SavedOutput(NothingSaved{}));
  EXPECT_EQ(mixer->devices[7].mute, true);

  mixer->unreachable = false;
  mute_now(*mute);  // settles the earlier mute first, then mutes and records anew
  EXPECT_EQ(mute->saved(), SavedOutput(SavedMute{7}));
  mute->restore_output_audio();
  EXPECT_EQ(mixer->devices[7].mute, false);
  EXPECT_FALSE(recorded());
}

// The sound server away at the end of a dictation (restarting, say): the new server may bring
// the mute back from its own store, so the record waits until a server answers, and is put
// back then without another dictation.
TEST_F(OutputMuteRecordTest, ARestoreWhileTheSoundServerIsAwayIsDoneOnceItAnswers) {
  auto mute = start();
  mute_now(*mute);
  mixer->unreachable = true;
  mute->restore_output_audio();
  EXPECT_TRUE(recorded());
  mixer->unreachable = false;  // back, with the mute restored from its store
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (recorded() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(recorded());
  EXPECT_EQ(mute->saved(), SavedOutput(NothingSaved{}));  // after the retry, which holds the lock
  EXPECT_EQ(mixer->devices[7].mute, false);
}

// Waits until `done` holds, or a generous while; whether it holds.
template <class Condition>
bool eventually(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The sound server stalls (a Bluetooth profile switch, a resume, a loaded machine) for a few of
// the requests that end a muted dictation: wherever the stall begins and however long it lasts,
// a request it leaves unanswered says nothing about the device, the record stays, and the
// output is unmuted once the server answers again. A write the stall swallows may be carried out
// later or not at all. The requests are numbered in the order the restore makes them.
TEST(OutputMuteStall, AStallAnywhereInTheRestoreEndsUnmutedOnceTheServerAnswers) {
  test::TempDir dir;
  const auto record_path = dir.path() / "output-mute";
  for (const bool writes_land : {false, true}) {
    for (int first = 0; first < 6; ++first) {
      for (const int length : {1, 2, 3}) {
        SCOPED_TRACE("requests " + std::to_string(first) + " to " +
                     std::to_string(first + length - 1) + " unanswered" +
                     (writes_land ? ", writes carried out" : ""));
        auto mixer = std::make_shared<FakeOutputMixer>();
        mixer->default_device = 7;
        mixer->devices[7].mute = false;
        mixer->unanswered_writes_land = writes_land;
        OutputMute mute(mixer, 0ms, record_path, 1ms);
        mute.mute_output(mute.request_mute());
        ASSERT_EQ(mixer->devices[7].mute, true);
        int request = 0;
        mixer->answers = [&request, first, length](std::string_view) {
          const int number = request++;
          return number < first || number >= first + length;
        };
        mute.restore_output_audio();
        EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(record_path); }))
            << "the output was never put back";
        (void)mute.saved();  // after the retries, which hold the lock
        EXPECT_EQ(mixer->devices[7].mute, false);
      }
    }
  }
}

// Without a record file (no home folder, or the single-instance guard could not be taken) a
// stall across the end of a dictation still ends unmuted once the server answers: the change
// is kept in memory and tried again, as with one.
TEST(OutputMuteStall, WithoutARecordFileAStalledRestoreIsTriedAgain) {
  auto mixer = std::make_shared<FakeOutputMixer>();
  mixer->default_device = 7;
  mixer->devices[7].mute = false;
  OutputMute mute(mixer, 0ms, std::nullopt, 1ms);
  mute.mute_output(mute.request_mute());
  ASSERT_EQ(mixer->devices[7].mute, true);
  int request = 0;
  std::atomic<bool> written = false;
  mixer->answers = [&request, &written](std::string_view call) {
    const bool answer = request++ > 0;  // the restore's first request goes unanswered
    if (answer && call == "write_mute") written = true;
    return answer;
  };
  mute.restore_output_audio();
  EXPECT_TRUE(eventually([&written] { return written.load(); })) << "never tried again";
  (void)mute.saved();  // after the retries, which hold the lock
  EXPECT_EQ(mixer->devices[7].mute, false);
}

// A mute or a lowered volume that the server carries out without answering in time still
// counts as made: the restore puts it back.
TEST(OutputMuteStall, AnUnansweredMuteThatLandsIsPutBack) {
  struct Case {
    const char* name;
    FakeOutputMixer::Device device;
    const char* unanswered;
  };
  const Case cases[] = {
      {"mute switch", {false, {}, false}, "write_mute"},
      {"main volume", {std::nullopt, {{0, 0.6F}}, false}, "write_volume"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    auto mixer = std::make_shared<FakeOutputMixer>();
    mixer->default_device = 3;
    mixer->devices[3] = c.device;
    mixer->unanswered_writes_land = true;
    mixer->answers = [&c](std::string_view call) { return call != c.unanswered; };
    OutputMute mute(mixer, 0ms, dir.path() / "output-mute", 1ms);
    mute.mute_output(mute.request_mute());
    ASSERT_NE(mixer->devices[3], c.device) << "the write did not land";
    mixer->answers = nullptr;
    mute.restore_output_audio();
    EXPECT_EQ(mixer->devices[3], c.device);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "output-mute"));
  }
}

// A server that starts (restarted, or at login) answers a moment before it has made its devices
// again. A muted device that it does not have at the first look is looked for again, and put
// back once it comes, muted from the server's own store; until then nothing else is muted.
TEST_F(OutputMuteRecordTest, ADeviceMissingAtTheFirstLookIsPutBackWhenItComes) {
  for (const bool at_start : {true, false}) {
    SCOPED_TRACE(at_start ? "the record of a crashed run, at start"
                          : "the end of a dictation, after the server restarted");
    mixer = std::make_shared<FakeOutputMixer>();
    mixer->default_device = 7;
    mixer->devices[7].mute = false;
    auto mute = start(1ms);
    if (at_start) {
      mute_now(*start());
    } else {
      mute_now(*mute);
    }
    ASSERT_TRUE(recorded());
    mixer->devices.erase(7);
    int looks = 0;
    mixer->answers = [this, &looks](std::string_view call) {
      if (call == "device_named" && ++looks == 3) {
        mixer->devices[7].mute = true;  // made again, with the mute from the server's store
      }
      return true;
    };
    if (at_start) {
      mute->restore_left_over();
    } else {
      mute->restore_output_audio();
    }
    mute_now(*mute);  // while the device is looked for: no other mute
    EXPECT_TRUE(eventually([&] { return !recorded(); })) << "the record stayed";
    (void)mute->saved();  // after the retries, which hold the lock
    EXPECT_EQ(mixer->devices[7].mute, false) << "muted for good";
    EXPECT_GE(looks, 3);
  }
}

// A device that does not come within the looks is gone: its record goes, and the next dictation
// mutes again.
TEST_F(OutputMuteRecordTest, ADeviceThatIsGoneOrADamagedRecordIsDropped) {
  {
    auto crashed = start();
    mute_now(*crashed);
  }
  mixer->devices.erase(7);
  mixer->devices[8].mute = true;  // the server answers, with another device only
  mixer->default_device = 8;
  {
    auto mute = start(1ms);
    mute->restore_left_over();
    EXPECT_TRUE(eventually([&] { return !recorded(); }));
    (void)mute->saved();                  // after the retries, which hold the lock
    EXPECT_EQ(mixer->writes.size(), 1U);  // only the crashed run's mute
    mixer->devices[8].mute = false;
    mute_now(*mute);
    EXPECT_EQ(mute->saved(), SavedOutput(SavedMute{8}));
    mute->restore_output_audio();
  }
  mixer->devices[8].mute = true;

  std::ofstream(record_path) << R"({"device":"sink-8","muted":"yes"})";
  start()->restore_left_over();
  EXPECT_FALSE(recorded());
  EXPECT_EQ(mixer->devices[8].mute, true);
}

}  // namespace
}  // namespace brisel::audio
