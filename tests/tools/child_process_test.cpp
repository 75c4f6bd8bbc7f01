// A started program's output as the tests read it: every line of it, the last one too, and its
// end only once whatever the program started and left writing has let go of the pipe.
#include "support_code/child_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace brisel::test {
namespace {

using namespace std::chrono_literals;

struct Output {
  std::vector<std::string> lines;
  bool ended = false;
};

// Reads until the output ends or a line is 30 s late (a loaded machine).
Output read_to_end(ChildProcess& child) {
  Output output;
  while (true) {
    auto line = child.read_line(30s);
    if (line) {
      output.lines.push_back(std::move(*line));
      continue;
    }
    output.ended = child.output_ended();
    return output;
  }
}

TEST(ChildProcessOutput, EveryLineIsReadAndThenTheEnd) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"lines ended by newlines", "printf 'first\\nsecond\\n'", {"first", "second"}},
      // A program cut short mid-line: its last words are still read.
      {"a last line without its newline", "printf 'first\\nsecond'", {"first", "second"}},
      {"only a line without its newline", "printf 'only'", {"only"}},
      {"an empty line", "printf '\\n'", {""}},
      {"no output", "true", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess child({"/bin/sh", "-c", c.script});
    const auto output = read_to_end(child);
    EXPECT_TRUE(output.ended) << "the end of the output was not seen";
    EXPECT_EQ(output.lines, c.lines);
    EXPECT_EQ(child.wait_for_exit(30s), 0);
  }
}

// What a program's child writes after the program's end has been seen (a report of the child's
// own way out) is still part of the output, which ends only when the child lets go of the pipe.
TEST(ChildProcessOutput, AChildsLateLinesComeBeforeTheEnd) {
  // The child writes once its parent is gone and reaped, which only the test's wait does.
  ChildProcess child({"/bin/sh", "-c",
                      "echo first; parent=$$; "
                      "(while kill -0 $parent 2>/dev/null; do sleep 0.01; done; echo late) & "
                      "exit 3"});
  ASSERT_EQ(child.read_line(30s), "first");
  ASSERT_EQ(child.wait_for_exit(30s), 3);
  const auto output = read_to_end(child);
  EXPECT_TRUE(output.ended);
  EXPECT_EQ(output.lines, std::vector<std::string>{"late"});
}

}  // namespace
}  // namespace brisel::test
