/*
 * Starts a program with fork and exec, hands out its standard output line by line, and stops and
 * reaps it. pid_ is positive only while the child is unreaped: whichever method collects its
 * status sets it to -1, so that no signal goes to a number the system may have given to another
 * process. The output is independent of that, since stdout_fd_ stays open until stop() and lines
 * can still be read after the program has ended.
 */
#include "support_code/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace brisel::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env,
                           std::optional<std::string> stdin_text) {
  int out_pipe[2];
  int in_pipe[2];
  // Close-on-exec keeps these ends out of programs started later, which would otherwise hold the
  // pipe open and delay the end of the output. The copies that dup2 makes in the child do not
  // carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(in_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The given entries replace the test's own of the same name: with two, the child would read
  // the first, which may be what an earlier test of the same process left behind.
  const auto given = [&env](std::string_view entry) {
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) return false;
    // The name keeps its equals sign, so that a given "HOME=/x" replaces "HOME=/y" but leaves
    // "HOMEPAGE=z" alone.
    const auto name = entry.substr(0, equals + 1);
    return std::ranges::any_of(env, [&](const std::string& e) { return e.starts_with(name); });
  };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!given(*entry)) environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  // Both pointer arrays are built before the fork, because in the child of a program with several
  // threads an allocation could wait forever for a lock. They point into argv and environment,
  // which must not change until exec.
  std::vector<char*> args;
  for (const auto& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);

  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // The child ends with the test, even when the test crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test died between the fork and the prctl, no death signal would come. The changed
    // parent id shows that case.
    if (::getppid() != parent) {
      ::_exit(127);
    }
    ::dup2(in_pipe[0], STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(in_pipe[0]);
  if (pid_ < 0) {
    ::close(out_pipe[0]);
    ::close(in_pipe[1]);
    throw std::runtime_error("could not start " + argv[0]);
  }
  // The write end is closed after this either way, so the program reads the end of its input, at
  // once when there is no text.
  if (stdin_text) {
    const auto written = ::write(in_pipe[1], stdin_text->data(), stdin_text->size());
    static_cast<void>(written);
  }
  ::close(in_pipe[1]);
  // Our copy of the write end is closed above. Kept open, it would stop read from ever reporting
  // the end of the output.
  stdout_fd_ = out_pipe[0];
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Gives the program 100 tries of 20 ms, about two seconds, to act on SIGTERM before SIGKILL.
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  if (stdout_fd_ >= 0) {
    ::close(stdout_fd_);
    stdout_fd_ = -1;
  }
}

void ChildProcess::signal(int number) const {
  if (pid_ > 0) ::kill(pid_, number);
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The status can be collected only once, so a call after that, or after stop(), returns none at
  // once.
  while (pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (WIFSIGNALED(status)) {
        // SIGTERM is 15 and gives 143. A program may also exit with 143 by itself, and killed_by_
        // tells the two apart.
        killed_by_ = WTERMSIG(status);
        return 128 + WTERMSIG(status);
      }
      return WEXITSTATUS(status);
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // One read may bring several lines: after "a\nb\n" the first call returns "a" and the next
    // returns "b" without touching the pipe.
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || stdout_fd_ < 0) {
      return std::nullopt;
    }
    pollfd descriptor{stdout_fd_, POLLIN, 0};
    // Covers a timeout and an interrupted poll alike: the loop works out the time left again and
    // gives up once there is none.
    if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    char chunk[512];
    const auto got = ::read(stdout_fd_, chunk, sizeof chunk);
    if (got == 0) {
      output_ended_ = true;
      // A last line without its newline (a program cut short mid-line) is handed out all the
      // same: kept back, it would be lost, and the output would never count as ended.
      if (!pending_.empty()) return std::exchange(pending_, std::string());
    }
    if (got <= 0) {
      return std::nullopt;
    }
    pending_.append(chunk, static_cast<std::size_t>(got));
  }
}

bool program_exists(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) {
    return false;
  }
  std::string_view rest = path;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const auto dir = rest.substr(0, colon);
    // With an error code, a folder that cannot be examined counts as not having the program, where
    // the other overload would throw.
    std::error_code ignored;
    if (std::filesystem::exists(std::filesystem::path(dir) / name, ignored)) {
      return true;
    }
    if (colon == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace brisel::test
