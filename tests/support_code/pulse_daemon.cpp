/*
 * Runs a pulseaudio process whose files live in a temporary folder, drives it through pactl child
 * processes, and feeds sine tones into named pipes. Construction writes the configuration and then
 * starts the daemon, which counts as up once `pactl info` succeeds; a failed start leaves its
 * reason in error_. The daemon and the pactl children get a hand-built environment, not the test's
 * own. pid_ is the shared state: it is positive while there is a child to reap and -1 otherwise.
 * Load a pipe source before creating a ToneWriter on its pipe, since the open needs a reader.
 */
#include "support_code/pulse_daemon.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

namespace brisel::test {
namespace {

using namespace std::chrono_literals;

std::optional<std::filesystem::path> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    // At the last folder find gives npos, which the clamp turns into the string's length, so start
    // ends one past it and the loop stops. With "/a:/b" (length 5) end is 2, then 5, and start
    // goes 0, 3, 6.
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::filesystem::path candidate =
        std::filesystem::path(folders.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// The pointers refer into `strings`, which must outlive the result and stay unchanged while it is
// used.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) {
    result.push_back(s.data());
  }
  result.push_back(nullptr);
  return result;
}

// Starts a program without a shell; its standard output goes to `out_fd` when given, its
// standard error to `err_path`.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, int out_fd,
            const std::filesystem::path& err_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) {
    // The copy made by dup2 has no close-on-exec flag, so the child keeps its output even though
    // the pipe was opened with O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out_fd);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  // Opened for appending, so standard output and error can share one log, and a restarted daemon
  // adds to the log of the earlier run.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  auto args = pointers(argv);
  auto envp = pointers(env);
  pid_t pid = -1;
  // args[0] is used as a path with no search of PATH, so callers resolve it with find_program
  // first. Failure comes back as an error number, not as -1.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace

bool PulseDaemon::binary_available() { return find_program("pulseaudio").has_value(); }

PulseDaemon::PulseDaemon() {
  const auto binary = find_program("pulseaudio");
  if (!binary) {
    error_ = "pulseaudio is not installed";
    return;
  }
  for (const char* sub : {"runtime", "home", "config", "state"}) {
    std::filesystem::create_directories(dir() / sub);
    std::filesystem::permissions(dir() / sub, std::filesystem::perms::owner_all);
  }
  std::ofstream(dir() / "client.conf") << "autospawn = no\n";
  write_configuration(false);
  (void)start();
}

void PulseDaemon::write_configuration(bool remember_devices) const {
  std::ofstream config(dir() / "daemon.pa");
  if (remember_devices) {
    config << "load-module module-device-restore\n";  // before the sinks it restores
  }
  config << "load-module module-native-protocol-unix auth-anonymous=1 socket="
         << (dir() / "native").string() << "\n"
         << "load-module module-null-sink sink_name=null sink_properties=device.description=Null\n"
         << "set-default-sink null\n";
}

// Covers both cases: the rewritten file serves later starts, and the module is loaded into the
// daemon that runs now.
bool PulseDaemon::remember_device_state() const {
  write_configuration(true);
  // Asked before, or started since with the configuration that loads it: it remembers already.
  if (pactl({"list", "short", "modules"}).output.find("module-device-restore") !=
      std::string::npos) {
    return true;
  }
  return load_module("module-device-restore", {}).has_value();
}

PulseDaemon::~PulseDaemon() { stop(); }

bool PulseDaemon::start() {
  const auto binary = find_program("pulseaudio");
  if (!binary || pid_ > 0) {
    return false;
  }
  error_.clear();
  // --daemonize=no keeps the server as a direct child, so that pid_ can be signalled and waited
  // for; -n skips the default script, leaving daemon.pa as the one that is run.
  pid_ = spawn({binary->string(), "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                "--use-pid-file=no", "--realtime=no", "--high-priority=no", "--log-level=error",
                "--log-target=stderr", "-F", (dir() / "daemon.pa").string()},
               environment(), -1, dir() / "daemon.log");
  if (pid_ < 0) {
    error_ = "cannot start pulseaudio";
    return false;
  }
  // After a timeout pid_ stays set, so the process still has to be stopped before another start;
  // if the daemon exited by itself, pid_ is already -1.
  if (!wait_until_ready()) {
    std::ifstream log(dir() / "daemon.log");
    error_ = "pulseaudio did not come up: " +
             std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    return false;
  }
  return true;
}

void PulseDaemon::stop() {
  if (pid_ <= 0) {
    return;
  }
  ::kill(pid_, SIGTERM);
  int status = 0;
  // A daemon paused with SIGSTOP does not act on SIGTERM, so after five seconds SIGKILL, which
  // works on a stopped process too, ends it.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  pid_ = -1;
}

std::string PulseDaemon::server_address() const { return "unix:" + (dir() / "native").string(); }

std::vector<std::string> PulseDaemon::environment() const {
  const char* path = std::getenv("PATH");
  return {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
          "HOME=" + (dir() / "home").string(),
          "XDG_RUNTIME_DIR=" + (dir() / "runtime").string(),
          "XDG_CONFIG_HOME=" + (dir() / "config").string(),
          "XDG_STATE_HOME=" + (dir() / "state").string(),
          "PULSE_RUNTIME_PATH=" + (dir() / "runtime" / "pulse").string(),
          "PULSE_STATE_PATH=" + (dir() / "state").string(),
          "PULSE_CLIENTCONFIG=" + (dir() / "client.conf").string(),
          "PULSE_COOKIE=" + (dir() / "cookie").string(),
          "PULSE_SERVER=" + server_address(),
          "DBUS_SESSION_BUS_ADDRESS=disabled:",
          "LC_ALL=C"};
}

void PulseDaemon::use_in_this_process() const {
  ::setenv("PULSE_SERVER", server_address().c_str(), 1);
  ::setenv("PULSE_CLIENTCONFIG", (dir() / "client.conf").c_str(), 1);
  ::setenv("PULSE_COOKIE", (dir() / "cookie").c_str(), 1);
}

bool PulseDaemon::wait_until_ready() {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // Checked first so that a daemon that exits at once fails without the ten-second wait. This
    // waitpid reaps it, and clearing pid_ keeps stop from signalling a number the system may have
    // given to another process.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    // The socket file alone proves little, since a killed daemon can leave it behind; the answer
    // to pactl does. Testing the file first saves starting pactl while there is no socket yet.
    if (std::filesystem::exists(dir() / "native") && pactl({"info"}).status == 0) {
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

PulseDaemon::Result PulseDaemon::pactl(const std::vector<std::string>& args) const {
  Result result;
  const auto binary = find_program("pactl");
  if (!binary) {
    return result;
  }
  std::vector<std::string> argv = {binary->string()};
  argv.insert(argv.end(), args.begin(), args.end());
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return result;
  }
  // The parent's write end must be closed after the spawn, or the read loop would never see end of
  // file.
  const pid_t pid = spawn(argv, environment(), fds[1], dir() / "pactl.log");
  ::close(fds[1]);
  char buffer[4096];
  ssize_t n = 0;
  // Drained before waitpid: a pactl that filled the pipe would otherwise block while this process
  // waits for it to exit.
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  return result;
}

std::optional<std::uint32_t> PulseDaemon::load_module(const std::string& name,
                                                      const std::vector<std::string>& args) const {
  std::vector<std::string> command = {"load-module", name};
  command.insert(command.end(), args.begin(), args.end());
  const auto result = pactl(command);
  if (result.status != 0) {
    return std::nullopt;
  }
  // pactl prints the new module's index and a newline; stoul stops at the newline, so "23" and a
  // newline give 23.
  return static_cast<std::uint32_t>(std::stoul(result.output));
}

bool PulseDaemon::unload_module(std::uint32_t module) const {
  return pactl({"unload-module", std::to_string(module)}).status == 0;
}

std::filesystem::path PulseDaemon::pipe_path(const std::string& name) const {
  return dir() / (name + ".fifo");
}

std::optional<std::uint32_t> PulseDaemon::add_pipe_source(const std::string& name,
                                                          const std::string& description,
                                                          std::uint32_t rate,
                                                          std::uint32_t channels) const {
  return load_module("module-pipe-source",
                     {"source_name=" + name, "file=" + pipe_path(name).string(), "format=s16le",
                      "rate=" + std::to_string(rate), "channels=" + std::to_string(channels),
                      "source_properties=\"device.description='" + description + "'\""});
}

bool PulseDaemon::use_pipe_microphone(const std::string& name) const {
  use_in_this_process();
  return add_pipe_source(name, "Test Microphone", 16'000, 1).has_value() &&
         pactl({"set-default-source", name}).status == 0;
}

ToneWriter::ToneWriter(const std::filesystem::path& pipe, std::uint32_t rate,
                       std::uint32_t channels, double frequency, double amplitude)
    : fd_(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) {
  // Opening a pipe for writing with O_NONBLOCK fails when nobody reads it. Then fd_ is -1, no
  // thread starts and the object does nothing.
  if (fd_ >= 0) {
    thread_ = std::thread([=, this] { run(rate, channels, frequency, amplitude); });
  }
}

ToneWriter::~ToneWriter() {
  // The thread must be joined before the descriptor is closed, as run writes to it until it
  // returns.
  stop_.store(true);
  if (thread_.joinable()) {
    thread_.join();
  }
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

void ToneWriter::run(std::uint32_t rate, std::uint32_t channels, double frequency,
                     double amplitude) {
  // A pipe whose source was unloaded must end this thread with EPIPE, not the process.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  const std::uint32_t frames = rate / 100;  // 10 ms per write
  std::uint64_t frame_index = 0;
  auto next = std::chrono::steady_clock::now();
  std::vector<std::int16_t> block(static_cast<std::size_t>(frames) * channels);
  while (!stop_.load()) {
    // frame_index runs on across blocks, so the sine continues without a jump at block borders.
    for (std::uint32_t f = 0; f < frames; ++f, ++frame_index) {
      const double phase =
          2.0 * std::numbers::pi * frequency * static_cast<double>(frame_index) / rate;
      // amplitude belongs in 0 to 1: 0.5 peaks at 16384, while a peak above 1 would not fit 16
      // bits.
      const auto value =
          static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(phase)));
      for (std::uint32_t c = 0; c < channels; ++c) {
        block[static_cast<std::size_t>(f) * channels + c] = value;
      }
    }
    const auto* bytes = reinterpret_cast<const char*>(block.data());
    std::size_t left = block.size() * sizeof(std::int16_t);
    while (left > 0 && !stop_.load()) {
      const ssize_t n = ::write(fd_, bytes, left);
      if (n > 0) {
        bytes += n;
        left -= static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return;  // the reader is gone
      } else {
        // The pipe is full or the write was interrupted. The 20 ms limit bounds how long stop_ can
        // go unnoticed here.
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 20);
      }
    }
    // Advancing a fixed schedule, not the current time, keeps small delays from adding up.
    next += 10ms;
    std::this_thread::sleep_until(next);
  }
}

}  // namespace brisel::test
