#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support_code/child_process.hpp"
#include "support_code/devservice_process.hpp"
#include "support_code/pulse_daemon.hpp"

namespace brisel::test {

// What one step of a soak does with the hold key (right Control).
enum class SoakKind {
  hold,        // held while speaking, then let go
  hands_free,  // a double tap starts it, a third press ends it
  cancel,      // held, then Escape while listening: nothing may arrive
  tap,         // too short to start anything
  translate,   // held, with Shift pressed while listening: the text arrives in German
};
std::string_view soak_kind_name(SoakKind kind);

// Mostly held dictations; in every 20 steps two hands-free ones, two translations, a cancel and
// a tap, always at the same places, so that any 20 steps in a row are alike.
SoakKind soak_kind(std::size_t index);

// The running program's desktop as a soak drives it. The program's settings translate into
// German and mute the output while recording ({"translateTo": "de", "muteAudio": true}); the
// other settings are the defaults (clean-up and recordings on).
struct SoakParts {
  const DevService& service;
  const PulseDaemon& pulse;      // its default source is the program's microphone, fed with sound
  ChildProcess& field;           // the test's GTK text field, which has the focus
  std::filesystem::path folder;  // the program's data folder
};

// How one step went.
struct SoakStep {
  SoakKind kind = SoakKind::hold;
  std::string fault;  // empty when all went as it should
  // From the key event that ends the dictation to the paste keystroke reaching the field, less
  // the 30 ms the program waits between writing the clipboard and pressing the keys. Only for
  // the steps that paste.
  std::optional<double> key_up_to_paste_ms;
};

// When in a dictation the program is killed: `recording` at any instant of the recording,
// `muted` once the output is muted for it (with "muteAudio" on).
enum class KillMoment { recording, muted, transcribing, pasting, saving };
std::string_view kill_moment_name(KillMoment moment);

// The program, for a crash: its process, and a start after it was killed.
struct ProgramControl {
  std::function<pid_t()> pid;
  // Starts the program again (the killed one already gone) and waits until it is ready for a
  // dictation; false when it did not come up.
  std::function<bool()> restart;
};

struct CrashStep {
  KillMoment moment = KillMoment::recording;
  bool landed = false;  // the kill came in the moment it aimed at
  std::string fault;    // empty when the start and the next dictation went as they should
  // What the kill left for the start to clean up (see `interrupted_writes`, and "the output
  // muted").
  std::vector<std::string> left_behind;
};

// Drives dictations one after another on the real program, as a user would, and checks each:
// the text arrives in the field exactly once and in order, nothing arrives after a cancel or a
// tap, the history gains the entry with its recording, and the output is unmuted again. The speech
// service answers each dictation from a script with a text of its own ("soak number <index + 1>").
class SoakDriver {
 public:
  static constexpr std::chrono::milliseconds paste_settle_wait{30};

  // `hold`: how long the user speaks once the program listens (the microphone records and the
  // speech session is granted), the key held or a hands-free dictation running.
  SoakDriver(SoakParts parts, std::chrono::milliseconds hold);
  ~SoakDriver();
  SoakDriver(const SoakDriver&) = delete;
  SoakDriver& operator=(const SoakDriver&) = delete;

  // One step, of the kind `soak_kind(index)` gives unless told. Indexes must not repeat.
  SoakStep step(std::size_t index);
  SoakStep step(std::size_t index, SoakKind kind);

  // After the last step, once nothing more arrives: every text pasted once, in order, and
  // nothing else; the history's newest entries are the steps' own in the same order, the
  // newest 40 with their recordings and the others without; every store reads back valid.
  std::vector<std::string> final_faults();

  // Kills the program (SIGKILL) at `moment` of dictation `index`, starts it again and checks
  // that what the disk held at the kill reads back valid and whole, that every store is valid
  // with no temporary file left, that the output a kill left muted is unmuted with no record of
  // the mute left, that the killed program's web processes are gone, and that a next dictation
  // (`index + 1`) works.
  CrashStep crash(std::size_t index, KillMoment moment, const ProgramControl& program,
                  std::mt19937& random);

 private:
  class Keys;

  void choose_script(std::size_t index, std::optional<int> delay_ms = std::nullopt);
  [[nodiscard]] bool microphone_open() const;
  // Whether the sound server's default output is muted.
  [[nodiscard]] bool output_muted() const;
  [[nodiscard]] std::size_t grants() const;
  // Starts a dictation (held, or hands-free) and waits until it records and streams.
  bool start_dictation(SoakKind kind, std::string& fault);
  // Reads the field's reports for up to `timeout` (at least one read); false when none came.
  bool read_field(std::chrono::milliseconds timeout);
  // Reads the field's reports for `quiet`; a fault when its text changed on its own.
  void expect_quiet_field(std::chrono::milliseconds quiet, std::string& fault);
  // Waits for the pasted text, the paste keystroke, the history entry with its recording and
  // the microphone closed.
  void expect_pasted(const std::string& pasted, const std::string& stored,
                     std::chrono::steady_clock::time_point ended, SoakStep& step);
  // Empties the field as a user would, with the keys.
  void clear_field(std::string& fault);
  // Reads the field's reports until none comes for `quiet`; false when it never went quiet
  // within the patience (a key left held down repeats).
  [[nodiscard]] bool drain_field(std::chrono::milliseconds quiet);
  [[nodiscard]] std::string never_quiet() const;
  // Forgets what the field and the history held, after a crash; false when the field never went
  // quiet.
  [[nodiscard]] bool resync();

  SoakParts parts_;
  std::chrono::milliseconds hold_;
  std::unique_ptr<Keys> keys_;
  std::string field_text_;      // what the field last reported
  std::string last_report_;     // the field's last report line
  std::string expected_field_;  // what it should hold
  std::vector<std::chrono::steady_clock::time_point> paste_keys_;
  std::size_t entries_before_ = 0;             // history entries that are not the steps'
  std::vector<std::string> expected_entries_;  // the steps' entry texts, oldest first
};

}  // namespace brisel::test
