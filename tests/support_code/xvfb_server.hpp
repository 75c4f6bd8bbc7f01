#pragma once

#include <sys/types.h>

#include <string>

namespace brisel::test {

// An Xvfb server of the test's own on a display nobody else uses, stopped by its process id.
// Tests run in parallel, so the display number is chosen at random among free ones and the
// server is only handed out once a client could connect to it.
class XvfbServer {
 public:
  XvfbServer();
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":N", or empty when no server could be started (Xvfb missing or failing).
  [[nodiscard]] const std::string& display() const { return display_; }
  [[nodiscard]] bool running() const { return !display_.empty(); }

  static bool available();

 private:
  bool try_start(int number);
  void stop();

  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace brisel::test
