#include "platform/linux/x11_permissions.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace brisel::platform::linux_x11 {
namespace {

// Sets an environment variable for the length of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      previous_ = old;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// An Xvfb server on a free display, stopped by its process id.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (::pipe(fds) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    char buffer[32] = {};
    const ssize_t n = pid_ > 0 ? ::read(fds[0], buffer, sizeof buffer - 1) : -1;
    ::close(fds[0]);
    if (n > 0) {
      display_ = ":" + std::string(buffer, static_cast<std::size_t>(n - 1));
    }
  }
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  [[nodiscard]] const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST(X11Permissions, NoDisplayGrantsNothingButTheMicrophone) {
  const ScopedEnv display("DISPLAY", ":65000");
  X11Permissions permissions;
  EXPECT_EQ(permissions.microphone_permission(), "granted");
  EXPECT_FALSE(permissions.accessibility_granted());
  EXPECT_FALSE(permissions.input_monitoring_granted());
}

TEST(X11Permissions, AServerWithXTestAndXInputGrantsInput) {
  if (!std::filesystem::exists("/usr/bin/Xvfb")) {
    GTEST_SKIP() << "Xvfb is not installed";
  }
  const Xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const ScopedEnv display("DISPLAY", server.display());
  X11Permissions permissions;
  EXPECT_TRUE(permissions.accessibility_granted());
  EXPECT_TRUE(permissions.input_monitoring_granted());
}

}  // namespace
}  // namespace brisel::platform::linux_x11
