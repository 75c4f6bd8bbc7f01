#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support_code/temp_dir.hpp"

namespace brisel::test {

// A private PulseAudio daemon for one test: its own runtime, home and configuration folders in
// a temporary directory, a null sink "null" as the default output, and no device of the machine.
// Stopped by its process id when destroyed.
class PulseDaemon {
 public:
  struct Result {
    int status = -1;
    std::string output;
  };

  // Whether the pulseaudio program is installed; tests skip without it.
  static bool binary_available();

  PulseDaemon();
  ~PulseDaemon();
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  // Empty when the daemon runs and answers; otherwise why not.
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] std::string server_address() const;
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_.path(); }
  // The daemon's process, e.g. for pausing it as an overloaded server would pause.
  [[nodiscard]] pid_t pid() const { return pid_; }

  // Stops the daemon (by its process id) as a sound server that goes away does: its clients
  // lose their connections. Then `start` runs a new daemon on the same socket and folders, as
  // a restarted server comes back: with the null sink but none of the old one's other modules.
  void stop();
  bool start();

  // Keeps each device's mute and volume in the server's store from now on, and gives them back
  // when a later `start` makes the device again, as desktops' servers do.
  bool remember_device_state() const;

  // Points this process's PulseAudio clients at the daemon (and keeps them out of $HOME).
  void use_in_this_process() const;

  // Runs pactl against the daemon.
  Result pactl(const std::vector<std::string>& args) const;
  std::optional<std::uint32_t> load_module(const std::string& name,
                                           const std::vector<std::string>& args) const;
  bool unload_module(std::uint32_t module) const;

  // Adds a source fed through a named pipe (signed 16-bit little-endian, interleaved); returns
  // its module id. The pipe's path is `pipe_path(name)`.
  std::optional<std::uint32_t> add_pipe_source(const std::string& name,
                                               const std::string& description, std::uint32_t rate,
                                               std::uint32_t channels) const;
  [[nodiscard]] std::filesystem::path pipe_path(const std::string& name) const;

  // Makes a 16 kHz mono pipe source `name` the default microphone and points this process at
  // the daemon; false when a step failed.
  bool use_pipe_microphone(const std::string& name) const;

 private:
  std::vector<std::string> environment() const;
  void write_configuration(bool remember_devices) const;
  bool wait_until_ready();

  TempDir dir_;
  pid_t pid_ = -1;
  std::string error_;
};

// Writes a sine tone into a pipe source at real-time pace on a thread of its own until
// destroyed (or until the pipe's reader is gone).
class ToneWriter {
 public:
  ToneWriter(const std::filesystem::path& pipe, std::uint32_t rate, std::uint32_t channels,
             double frequency, double amplitude);
  ~ToneWriter();
  ToneWriter(const ToneWriter&) = delete;
  ToneWriter& operator=(const ToneWriter&) = delete;

 private:
  void run(std::uint32_t rate, std::uint32_t channels, double frequency, double amplitude);

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace brisel::test
