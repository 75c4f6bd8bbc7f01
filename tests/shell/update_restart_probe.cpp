// The restart test's stand-in for the program, built as two versions (BRISEL_PROBE_VERSION). It
// takes the single-instance guard as the program does and says so with its version and process
// id, then names the descriptors it was born with. The old version then opens a listener as the
// sign-in does, verifies a signed package with the updater's check, writes it over its own
// executable and restarts into it with the program's restart, saying what happened at each
// step. Meanwhile a thread of its own, started before, opens a listener of its own just as the
// restart has marked what is open close-on-exec, as the program's other threads may at any
// moment. Then it serves knocks on the guard until it is stopped. Test settings come from the
// environment: XDG_RUNTIME_DIR (the guard's folder), BRISEL_PROBE_PACKAGE (the package file,
// offered as version 2.0.0 under its own name), BRISEL_PROBE_SIGNATURE (its signature file) and
// BRISEL_PROBE_KEY.
#include <dirent.h>
#include <glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "runtime/asio.hpp"

#include "shell/gtk/single_instance.hpp"
#include "shell/gtk/update_restart.hpp"
#include "shell/update_install.hpp"
#include "support/files.hpp"
#include "update/minisign.hpp"
#include "update/package_verify.hpp"

namespace {

using brisel::shell::gtk::SingleInstance;

// A thread of the program that opens a loopback listener (without close-on-exec, as Asio opens
// its sockets) when asked, and has it open when the request returns.
class ListeningThread {
 public:
  ListeningThread()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [this] { return asked_; });
          fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
          sockaddr_in loopback{};
          loopback.sin_family = AF_INET;
          loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          (void)!::bind(fd_, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback);
          (void)!::listen(fd_, 8);
          opened_ = true;
          changed_.notify_all();
        }) {}
  ~ListeningThread() {
    open_now();
    thread_.join();
  }
  ListeningThread(const ListeningThread&) = delete;
  ListeningThread& operator=(const ListeningThread&) = delete;

  void open_now() {
    std::unique_lock lock(mutex_);
    asked_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return opened_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;
  bool opened_ = false;
  int fd_ = -1;
  std::thread thread_;
};

ListeningThread* listening_thread = nullptr;

void say(const std::string& line) { std::cout << line << std::endl; }

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// What a descriptor is: "unix <path>" or "tcp <port>" for a socket, else what /proc names it.
std::string describe(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    if (address.ss_family == AF_UNIX) {
      return std::string("unix ") + reinterpret_cast<const sockaddr_un&>(address).sun_path;
    }
    if (address.ss_family == AF_INET) {
      return "tcp " + std::to_string(ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port));
    }
  }
  std::string target(256, '\0');
  const auto size =
      ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target.data(), target.size());
  target.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
  return target;
}

// The descriptors beyond the standard three that this process holds, described: at the start of
// main, those it was born with.
std::string open_descriptors() {
  DIR* directory = ::opendir("/proc/self/fd");
  if (directory == nullptr) return "unknown";
  std::string described;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    int fd = -1;
    const auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), fd);
    if (failure != std::errc() || end != name.data() + name.size()) continue;
    if (fd <= STDERR_FILENO || fd == ::dirfd(directory)) continue;
    described += (described.empty() ? "" : ", ") + describe(fd);
  }
  ::closedir(directory);
  return described.empty() ? "nothing" : described;
}

// Verifies, installs and restarts; returns only when one of them failed.
void update(const std::filesystem::path& executable, SingleInstance& guard) {
  namespace update = brisel::update;
  const std::filesystem::path package_file = environment("BRISEL_PROBE_PACKAGE");
  const auto package = brisel::support::read_file(package_file);
  const auto signature_file = brisel::support::read_file(environment("BRISEL_PROBE_SIGNATURE"));
  const auto key = update::read_public_key(environment("BRISEL_PROBE_KEY"));
  if (!package || !signature_file || !key) {
    say("no update to install");
    return;
  }
  const auto signature = update::read_signature(*signature_file);
  const update::FeedEntry offer{
      "2.0.0", {}, "https://updates.invalid/download/" + package_file.filename().string(), {}};
  if (auto verified = signature ? update::verify_package(*key, *signature, offer, *package)
                                : std::expected<void, std::string>(std::unexpect, "unreadable");
      !verified) {
    say("refused: " + verified.error());
    return;
  }
  if (auto installed = brisel::shell::install_executable(executable, *package); !installed) {
    say("install failed: " + installed.error().detail);
    return;
  }
  say("installed");
  say("restart failed: " + brisel::shell::gtk::restart_into(executable, &guard).detail);
}

}  // namespace

// Takes the place of the C library's close_range for the whole program: only the restart calls
// it. Another thread opens a descriptor as soon as the restart has marked those open.
extern "C" int close_range(unsigned int first, unsigned int last, int flags) {
  const auto result = ::syscall(SYS_close_range, first, last, flags);
  if (listening_thread != nullptr) listening_thread->open_now();
  return static_cast<int>(result);
}

int main() {
  const std::string born_with = open_descriptors();
  const std::string version = BRISEL_PROBE_VERSION;
  // As the program does: found at start, before anything replaces the file.
  const auto executable = brisel::shell::current_executable();
  auto acquired =
      SingleInstance::acquire(SingleInstance::default_socket_path(), [] { say("knocked"); });
  if (std::holds_alternative<SingleInstance::AnotherInstanceRuns>(acquired)) {
    say("version " + version + " found another instance");
    return 3;
  }
  if (const auto* failed = std::get_if<SingleInstance::Failed>(&acquired)) {
    say("version " + version + " has no guard: " + failed->message);
    return 4;
  }
  auto& guard = *std::get<SingleInstance::Acquired>(acquired);
  say("version " + version + " pid " + std::to_string(::getpid()) + " holds the guard");
  say("born with: " + born_with);
  // The sign-in's callback listener, opened as the sign-in opens it (without close-on-exec).
  brisel::runtime::asio::io_context context;
  brisel::runtime::asio::ip::tcp::acceptor sign_in(context);
  if (version == "1.0.0") {
    const brisel::runtime::asio::ip::tcp::endpoint loopback(
        brisel::runtime::asio::ip::address_v4::loopback(), 0);
    sign_in.open(loopback.protocol());
    sign_in.bind(loopback);
    sign_in.listen();
    say("sign-in listens on " + std::to_string(sign_in.local_endpoint().port()));
    ListeningThread thread;
    listening_thread = &thread;
    update(executable, guard);
    listening_thread = nullptr;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
