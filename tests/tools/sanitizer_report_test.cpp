/*
 * Feeds made-up program output, as lists of lines, to first_sanitizer_report and checks which
 * fault, if one at all, it picks out. The sample blocks are spliced by small helpers, so that one
 * report can follow, precede or interrupt another, or stop short. Leaks whose stacks stay in
 * system libraries must yield nothing, while a frame of the program or an error of another kind
 * must yield a report. Nothing is started here: the addresses and paths are plain text.
 */
#include "support_code/sanitizer_report.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace brisel::test {
namespace {

// A leak the accessibility bridge left at the program's exit, as a loaded desktop run printed it.
const std::vector<std::string> system_leak = {
    "==8158==ERROR: LeakSanitizer: detected memory leaks",
    "",
    "Direct leak of 17458 byte(s) in 86 object(s) allocated from:",
    "    #0 0x7f4c404b89cf in __interceptor_malloc "
    "../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69",
    "    #1 0x7f4c3701d658 in g_malloc (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x5a658)",
    "",
    "Indirect leak of 2975 byte(s) in 8 object(s) allocated from:",
    "    #0 0x7f4c404b78d5 in __interceptor_realloc "
    "../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:85",
    "    #1 0x7f4c40c0cb24  (/lib/x86_64-linux-gnu/libdbus-1.so.3+0x34b24)",
    "",
    "SUMMARY: AddressSanitizer: 20433 byte(s) leaked in 94 allocation(s).",
};

std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// The first `at` lines of a report, then what another thread or process printed in its middle,
// then the report's rest, or nothing of it when the process ended there.
std::vector<std::string> cut_in(const std::vector<std::string>& lines, std::size_t at,
                                const std::vector<std::string>& more, bool rest) {
  // `at` counts elements, not source lines, since adjacent literals join into one element, and it
  // must not exceed the size of `lines`. In system_leak, 5 cuts after the g_malloc frame and 7
  // cuts between the "Indirect leak" heading and its first frame.
  const auto middle = lines.begin() + static_cast<std::ptrdiff_t>(at);
  std::vector<std::string> all(lines.begin(), middle);
  all.insert(all.end(), more.begin(), more.end());
  if (rest) all.insert(all.end(), middle, lines.end());
  return all;
}

// A leak whose stack reaches a frame of the program, after a block of the system's.
std::vector<std::string> own_leak(const std::string& own_frame) {
  // The program's frame stands in the second block, so a reader that judged the report by its
  // first block alone would miss it. The summary has to stay the last element, because the test of
  // a cut report removes it with pop_back.
  return {"==9000==ERROR: LeakSanitizer: detected memory leaks",
          "Direct leak of 64 byte(s) in 1 object(s) allocated from:",
          "    #0 0x7f4c404b89cf in __interceptor_malloc "
          "../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69",
          "    #1 0x7f4c3701d658 in g_malloc (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x5a658)",
          "Direct leak of 32 byte(s) in 1 object(s) allocated from:",
          "    #0 0x7f4c404b94c8 in operator new(unsigned long) "
          "../../../../src/libsanitizer/asan/asan_new_delete.cpp:95",
          own_frame,
          "SUMMARY: AddressSanitizer: 96 byte(s) leaked in 2 allocation(s)."};
}

TEST(FirstSanitizerReport, FindsTheProgramsOwnFaultsAndNotTheSystemsBlocksKeptToTheEnd) {
  const std::vector<std::string> use_after_free = {
      "==7000==ERROR: AddressSanitizer: heap-use-after-free on address 0x6110",
      "    #0 0x4a1b2c in brisel::shell::TrayIndicator::remake() src/shell/gtk/tray.cpp:88"};
  // Printed with no stack, by a thread that goes on while the leak is printed.
  const std::string overflow = "src/state/x.cpp:3:7: runtime error: signed integer overflow";
  struct Case {
    const char* label;
    std::vector<std::string> lines;
    std::optional<std::string> first_line;
  };
  // The expected value is the first line of the report that counts, or nullopt when none does.
  // Where the system's leak comes first, the expected line belongs to the later fault, so the leak
  // must be passed over without ending the search.
  const Case cases[] = {
      {"nothing", {"[brisel] key tap: listening", "SUMMARY: nothing to see"}, std::nullopt},
      {"the system's blocks kept to the end", system_leak, std::nullopt},
      {"a leak from a symbolized frame of ours",
       own_leak("    #1 0x4a1b2c in brisel::shell::make_menu() src/shell/gtk/tray.cpp:40"),
       "==9000==ERROR: LeakSanitizer: detected memory leaks"},
      {"a leak from a frame of the program without symbols",
       own_leak("    #1 0x4a1b2c  (/work/build/ci/src/parlwise-brisel+0x4a1b2c)"),
       "==9000==ERROR: LeakSanitizer: detected memory leaks"},
      {"an error after the system's leak", joined(system_leak, use_after_free),
       use_after_free.front()},
      {"an error before the system's leak", joined(use_after_free, system_leak),
       use_after_free.front()},
      {"undefined behaviour in the middle of the system's leak",
       cut_in(system_leak, 5, {overflow}, true), overflow},
      {"undefined behaviour that ended the process in the middle of the system's leak",
       cut_in(system_leak, 7, {overflow}, false), overflow},
      {"undefined behaviour",
       {"src/state/x.cpp:3:7: runtime error: signed integer overflow"},
       "src/state/x.cpp:3:7: runtime error: signed integer overflow"},
  };
  for (const auto& c : cases) {
    const auto report = first_sanitizer_report(c.lines);
    // Stops the test on a mismatch, so that below, a report in hand means that c.first_line holds
    // a value too.
    ASSERT_EQ(report.has_value(), c.first_line.has_value()) << c.label;
    if (report) {
      // The added newline pins the whole first line instead of a mere prefix of it. It also means
      // that a report of a single line comes back ended by a newline.
      EXPECT_TRUE(report->starts_with(*c.first_line + "\n")) << c.label;
    }
  }
}

TEST(FirstSanitizerReport, ALeakWhoseSummaryNeverCameStillCounts) {
  // Without its summary the report simply stops after the program's frame, as when the process is
  // killed while printing.
  auto cut = own_leak("    #1 0x4a1b2c in brisel::shell::make_menu() src/shell/gtk/tray.cpp:40");
  cut.pop_back();
  EXPECT_TRUE(first_sanitizer_report(cut));
  // The same cut made to the system's leak must not turn it into a fault of the program: the
  // frames decide, not the missing end.
  auto foreign = system_leak;
  foreign.pop_back();
  EXPECT_FALSE(first_sanitizer_report(foreign));
}

}  // namespace
}  // namespace brisel::test
