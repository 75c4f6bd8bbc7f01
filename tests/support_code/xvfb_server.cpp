/*
 * Starts an X server as a child process on a random display number and holds it until destruction.
 * The constructor makes up to eight attempts, and a number already taken uses one up. `display_`
 * is set only after a client has connected, so a filled name means a server that answered.
 */
#include "support_code/xvfb_server.hpp"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

namespace brisel::test {
namespace {

constexpr const char* xvfb_path = "/usr/bin/Xvfb";

bool display_taken(int number) {
  const std::string n = std::to_string(number);
  return std::filesystem::exists("/tmp/.X" + n + "-lock") ||
         std::filesystem::exists("/tmp/.X11-unix/X" + n);
}

bool can_connect(const std::string& display) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) {
    return false;
  }
  XCloseDisplay(connection);
  return true;
}

}  // namespace

bool XvfbServer::available() { return ::access(xvfb_path, X_OK) == 0; }

XvfbServer::XvfbServer() {
  if (!available()) {
    return;
  }
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pick(200, 30000);
  for (int attempt = 0; attempt < 8 && display_.empty(); ++attempt) {
    const int number = pick(random);
    if (!display_taken(number)) {
      try_start(number);
    }
  }
}

XvfbServer::~XvfbServer() { stop(); }

bool XvfbServer::try_start(int number) {
  const std::string display = ":" + std::to_string(number);
  pid_ = ::fork();
  // The child becomes the server or leaves through `_exit`, which skips the exit handlers copied
  // from the parent.
  if (pid_ == 0) {
    ::execl(xvfb_path, "Xvfb", display.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
            "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid_ < 0) {
    return false;
  }
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Asked before connecting: once the child has ended, a connection could only reach somebody
    // else's server.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;  // lost the display to another server; the caller tries another
      return false;
    }
    if (can_connect(display)) {
      display_ = display;
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  stop();
  return false;
}

void XvfbServer::stop() {
  // The guard matters, since `kill` with -1 signals every process it may. Resetting the id
  // afterwards makes a second call harmless.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  display_.clear();
}

}  // namespace brisel::test
