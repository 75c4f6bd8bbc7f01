// Many dictations in a row on the real program, and the program killed in the middle of one.
// A short soak holds twenty dictations one after another (some hands-free, translated,
// cancelled, or a mere tap) and fails on any text lost, doubled or arriving late, on a history
// or store that does not read back whole, on the output left muted (the program mutes it while
// recording), and on open descriptors or threads that grow from one dictation to the next. Then
// the program is killed (SIGKILL) while recording, with the output muted, transcribing, pasting
// and saving its history; each time a normal start must find every store valid with nothing
// lost that the disk held, no temporary file of an interrupted save left, the output unmuted
// with no record of the mute left, and must dictate again. The long soak and the many kills are
// benchmarks (bench/soak.cpp).
//
// The desktop is the dictation scenarios' (support_code/program_desktop), its microphone fed a
// tone; the speech service answers each dictation from a script of its own.
#include "support_code/program_desktop.hpp"
// After GoogleTest (through the header): only the key symbols, no Xlib.
#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#include "support_code/process_figures.hpp"
#include "support_code/soak_driver.hpp"

namespace brisel::test {
namespace {

using namespace std::chrono_literals;

constexpr auto hold = 500ms;
// Descriptors and threads are counted once every kind of step has run once (the first
// translation and cancel open what later ones reuse) and again at the end. A thread that plays
// a sound or waits on a short task may be caught alive in either count.
constexpr std::size_t warm_up_steps = 10;
constexpr std::size_t soak_steps = 20;
constexpr std::uint64_t count_noise = 2;

class DictationSoak : public ProgramDesktopTest {
 protected:
  static void SetUpTestSuite() { start_desktop(R"({"translateTo": "de", "muteAudio": true})"); }

  void SetUp() override {
    ProgramDesktopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_field();
    tone_.emplace(desktop().pulse.pipe_path("mic"), 16'000, 1, 440.0, 0.2);
  }

  SoakDriver driver() { return {{desktop().service, desktop().pulse, *field_, folder()}, hold}; }

  static pid_t program_pid() { return desktop().program->pid(); }

  std::optional<ToneWriter> tone_;
};

TEST_F(DictationSoak, DictationsInARowArriveOnceInOrderAndNothingGrows) {
  SoakDriver soak = driver();
  std::optional<ProcessFigures> warm;
  for (std::size_t index = 0; index < soak_steps; ++index) {
    const auto step = soak.step(index);
    EXPECT_EQ(step.fault, "") << "step " << index << " (" << soak_kind_name(step.kind) << ")";
    if (index + 1 == warm_up_steps) warm = process_figures(program_pid());
  }
  for (const auto& fault : soak.final_faults()) ADD_FAILURE() << fault;

  const auto end = process_figures(program_pid());
  ASSERT_TRUE(warm && end) << "the program's figures cannot be read";
  std::cerr << "descriptors " << warm->descriptors << " -> " << end->descriptors << ", threads "
            << warm->threads << " -> " << end->threads << ", resident " << warm->resident_kib
            << " -> " << end->resident_kib << " KiB\n";
  EXPECT_LE(end->descriptors, warm->descriptors + count_noise) << "open descriptors grow";
  EXPECT_LE(end->threads, warm->threads + count_noise) << "threads grow";
}

TEST_F(DictationSoak, KilledMidDictationStartsCleanAndDictatesAgain) {
  SoakDriver soak = driver();
  const ProgramControl program{
      .pid = &program_pid,
      .restart =
          [] {
            // Interrupted saves of the stores no dictation writes leave their temporary files
            // as these are: the start must not keep them.
            std::ofstream(folder() / "settings.json.tmp") << R"({"translateTo": "d)";
            std::ofstream(folder() / "scratchpad.json.tmp") << R"({"notes": [)";
            // A kill between the paste chord's press and its release leaves both keys held,
            // the letter repeating into the field; the kill lands there only now and then.
            keyboard().press(XK_Control_L);
            keyboard().press(XK_v);
            desktop().start_program();
            // Ready for a dictation once its key tap listens.
            return desktop()
                .log
                ->wait_for(
                    [](const std::string& line) { return line.ends_with("key tap: listening"); }, 0,
                    60s)
                .has_value();
          },
  };
  const auto seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::size_t index = 100;
  for (const auto moment : {KillMoment::recording, KillMoment::muted, KillMoment::transcribing,
                            KillMoment::pasting, KillMoment::saving}) {
    const auto crash = soak.crash(index, moment, program, random);
    index += 2;
    EXPECT_TRUE(crash.landed) << "the kill missed the moment " << kill_moment_name(moment);
    EXPECT_EQ(crash.fault, "") << "killed while " << kill_moment_name(moment);
  }
}

}  // namespace
}  // namespace brisel::test

int main(int argc, char** argv) { return brisel::test::run_desktop_tests(argc, argv); }
