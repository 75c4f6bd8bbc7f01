#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace brisel::test {

// A program the test started, with its standard output on a pipe. Stopped (SIGTERM, then
// SIGKILL) by its process id when the object goes away.
class ChildProcess {
 public:
  // Starts `argv[0]` (searched in PATH) with `argv`; `env` entries "NAME=value" are added to the
  // test's environment, in place of its own entries of those names. Throws std::runtime_error
  // when it cannot be started.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               std::optional<std::string> stdin_text = std::nullopt);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of standard output, or none when it did not come within `timeout`. The output's
  // last line counts once the output ends, with or without its newline.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Whether standard output has ended (the program and whatever it started closed it) and every
  // line of it has been read.
  [[nodiscard]] bool output_ended() const { return output_ended_ && pending_.empty(); }
  [[nodiscard]] pid_t pid() const { return pid_; }
  void stop();
  // Sends a signal to the running program.
  void signal(int number) const;
  // Waits up to `timeout` for the program to end; its status as a shell gives it (the exit code,
  // or 128 plus the number of the signal that ended it), or none while it still runs.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
  // Once it has ended: the signal that ended it, or none when it exited by itself (with a status
  // of 128 plus a signal's number, say, after handling that signal).
  [[nodiscard]] std::optional<int> killed_by() const { return killed_by_; }

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  bool output_ended_ = false;
  std::string pending_;
  std::optional<int> killed_by_;
};

// Whether a program is found in PATH.
bool program_exists(const std::string& name);

}  // namespace brisel::test
