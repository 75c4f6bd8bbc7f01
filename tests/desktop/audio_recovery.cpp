// The program's audio across what happens to it on a desktop, on the real program: killed while
// the output is muted for a dictation (the next start puts the output back, unless the user
// took it back meanwhile), and the sound server stopped and started again while the program
// runs idle, while it records, or for good (the program reconnects on its own, ends a cut
// recording as it ends one whose microphone was unplugged, and says that no microphone is
// found while there is no server). The output is muted while recording, and the microphone is
// the server's default source, which a restarted server sets anew.
//
// The desktop and the program are the dictation scenarios' (support_code/program_desktop); the
// first argument is the folder for screenshots.
#include "support_code/program_desktop.hpp"
// After GoogleTest (through the harness): Xlib defines None, which GoogleTest uses as a name.
#include <X11/keysym.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support_code/desktop_input.hpp"

namespace brisel::test {
namespace {

using namespace std::chrono_literals;

class AudioRecovery : public ProgramDesktopTest {
 protected:
  static void SetUpTestSuite() { start_desktop(R"({"muteAudio": true})"); }

  // Where the program keeps the record of a mute: its state folder, which outlives the session.
  static std::filesystem::path mute_record() {
    return desktop().session.state_home() / "com.parlwise.brisel" / "output-mute";
  }

  // kill -9, then a new start on the same desktop, up to the overlay page listening.
  static void crash_and_start_again() {
    ::kill(desktop().program->pid(), SIGKILL);
    keyboard().release(XK_Control_R);
    start_program_again();
  }

  // The server comes back as a desktop's does: with its devices, the microphone the default.
  static void start_sound_server() {
    ASSERT_TRUE(desktop().pulse.start()) << desktop().pulse.error();
    desktop().microphone = desktop().pulse.add_pipe_source("mic", "Test Microphone", 16'000, 1);
    ASSERT_TRUE(desktop().microphone.has_value());
    ASSERT_EQ(desktop().pulse.pactl({"set-default-source", "mic"}).status, 0);
  }

  // A whole dictation into a new field, ending at idle with the output put back.
  void dictation_works() {
    open_field();
    const auto mark = log_mark();
    hold_and_say("close the door please");
    EXPECT_EQ(field_text(), "Close the door please. ");
    expect_idle_and_quiet(mark);
  }
};

// The user unmuting while the program records takes the output back: neither the end of the
// dictation nor a later start (there is no record left for one) mutes or unmutes it again.
TEST_F(AudioRecovery, TheUserTakingTheOutputBackWhileRecordingIsLeftAlone) {
  hold_until_muted();
  EXPECT_TRUE(std::filesystem::exists(mute_record())) << "no record of the mute";
  ASSERT_EQ(desktop().pulse.pactl({"set-sink-mute", "null", "0"}).status, 0);
  EXPECT_TRUE(eventually([] { return !std::filesystem::exists(mute_record()); }))
      << "the record outlived the user's unmute";
  ASSERT_EQ(desktop().pulse.pactl({"set-sink-mute", "null", "1"}).status, 0);
  const auto mark = log_mark();
  keyboard().tap(XK_Escape);
  keyboard().release(XK_Control_R);
  EXPECT_TRUE(wait_for_phase("idle", mark));
  EXPECT_TRUE(eventually([] { return recordings(desktop().pulse) == 0; }));
  EXPECT_TRUE(output_muted(desktop().pulse)) << "the user's own mute was undone";
  ASSERT_EQ(desktop().pulse.pactl({"set-sink-mute", "null", "0"}).status, 0);
}

TEST_F(AudioRecovery, AMuteLeftByAKilledRunIsUndoneAtTheNextStart) {
  hold_until_muted();
  EXPECT_TRUE(std::filesystem::exists(mute_record())) << "no record of the mute";
  crash_and_start_again();
  EXPECT_FALSE(output_muted(desktop().pulse));
  EXPECT_FALSE(std::filesystem::exists(mute_record()));
  EXPECT_TRUE(logged("output audio: put back null, left muted by an unfinished dictation"));
}

// Killed while muted, then the session ends: the sound server stops as a logout stops it, keeping
// the mute in its own store, and the runtime folder goes. The first start of the next session
// puts the output back.
TEST_F(AudioRecovery, AMuteLeftByAKilledRunIsUndoneAfterALogout) {
  ASSERT_TRUE(desktop().pulse.remember_device_state());
  hold_until_muted();
  // Private from the start: the folder owner-only, the record readable by its owner only.
  struct stat folder {};
  struct stat record {};
  ASSERT_EQ(::stat(mute_record().parent_path().c_str(), &folder), 0) << "no record of the mute";
  ASSERT_EQ(::stat(mute_record().c_str(), &record), 0) << "no record of the mute";
  EXPECT_EQ(folder.st_mode & 0777, 0700U);
  EXPECT_EQ(record.st_mode & 0777, 0600U);

  ::kill(desktop().program->pid(), SIGKILL);
  keyboard().release(XK_Control_R);
  ASSERT_TRUE(desktop().program->wait_for_exit(desktop_patience));
  desktop().pulse.stop();
  const auto runtime = desktop().session.runtime_dir();
  std::filesystem::remove_all(runtime);
  std::filesystem::create_directories(runtime);  // the next session's, empty
  ::chmod(runtime.c_str(), 0700);
  start_sound_server();
  ASSERT_TRUE(output_muted(desktop().pulse)) << "the sound server did not keep the mute";

  ASSERT_NO_FATAL_FAILURE(start_program_again());
  EXPECT_TRUE(eventually([] { return !output_muted(desktop().pulse); }))
      << "the output stays muted after the logout";
  EXPECT_FALSE(std::filesystem::exists(mute_record()));
  EXPECT_TRUE(logged("output audio: put back null, left muted by an unfinished dictation"));
  dictation_works();
}

TEST_F(AudioRecovery, TheSoundServerRestartedWhileIdleServesTheNextDictation) {
  desktop().pulse.stop();
  start_sound_server();
  dictation_works();
}

// The cut recording ends as one whose microphone was unplugged: what was heard is typed. The
// server comes back after the dictation has ended, with the output muted from its store: the
// program puts it back on its own, before any other dictation.
TEST_F(AudioRecovery, TheSoundServerStoppedDuringARecordingEndsItAsALostMicrophone) {
  ASSERT_TRUE(desktop().pulse.remember_device_state());
  open_field();
  const auto pcm = speech("close the door please");
  ASSERT_FALSE(pcm.empty());
  const auto mark = log_mark();
  hold_until_muted();
  ASSERT_TRUE(speak_into(desktop().pulse.pipe_path("mic"), pcm));
  desktop().pulse.stop();
  EXPECT_TRUE(wait_for_phase("processing", mark))
      << "the recording did not end while the key was held";
  EXPECT_TRUE(logged("audio stream error: The requested device is no longer available", mark));
  screenshot("server-stopped-processing");
  keyboard().release(XK_Control_R);
  EXPECT_EQ(field_text(), "Close the door please. ");
  EXPECT_TRUE(wait_for_phase("idle", mark));
  start_sound_server();
  EXPECT_TRUE(eventually([] { return !output_muted(desktop().pulse); }))
      << "the output stays muted after the sound server came back";
  EXPECT_FALSE(std::filesystem::exists(mute_record()));
  dictation_works();
}

TEST_F(AudioRecovery, WithoutASoundServerADictationSaysNoMicrophoneIsFound) {
  open_field();
  desktop().pulse.stop();
  const auto mark = log_mark();
  keyboard().press(XK_Control_R);
  const auto error = wait_for_phase("error No microphone found. Connect one and try again.", mark);
  EXPECT_TRUE(error) << "no error while the sound server is away";
  screenshot("no-server-error");
  keyboard().release(XK_Control_R);
  EXPECT_TRUE(wait_for_phase("idle", error.value_or(mark)));
  EXPECT_EQ(field_text(1s), std::nullopt);
  start_sound_server();
  dictation_works();
}

}  // namespace
}  // namespace brisel::test

int main(int argc, char** argv) { return brisel::test::run_desktop_tests(argc, argv); }
