#include "shell/gtk/single_instance.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "build_paths.hpp"
#include "support_code/child_process.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::shell::gtk {
namespace {

void spin_main_loop() {
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
}

constexpr uid_t kNobody = 65534;

// A listening socket planted at a path, as another program would leave it there; closed with the
// object. With a user, it listens as that user: a child given up to the user starts the listening
// (the socket is that user's from then on) while this process keeps the socket to see what came.
class PlantedListener {
 public:
  explicit PlantedListener(const std::filesystem::path& path,
                           std::optional<uid_t> user = std::nullopt)
      : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    if (!user) {
      listening_ = ::listen(fd_, 8) == 0;
      return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      const bool listens = ::setgid(*user) == 0 && ::setuid(*user) == 0 && ::listen(fd_, 8) == 0;
      ::_exit(listens ? 0 : 1);
    }
    int status = 0;
    listening_ = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                 WEXITSTATUS(status) == 0;
  }
  ~PlantedListener() { ::close(fd_); }
  PlantedListener(const PlantedListener&) = delete;
  PlantedListener& operator=(const PlantedListener&) = delete;

  [[nodiscard]] bool listening() const { return listening_; }

  // Takes the next connection and closes it at once, unread; false when none came in time.
  bool hang_up_on_next(std::chrono::milliseconds patience) const {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(patience.count())) != 1) return false;
    const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return false;
    ::close(peer);
    return true;
  }

  // What the first connection waiting for it sent before it closed; none when none came.
  std::optional<std::string> received() const {
    const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (peer < 0) return std::nullopt;
    std::string bytes;
    char chunk[64];
    ssize_t count = 0;
    while ((count = ::recv(peer, chunk, sizeof chunk, 0)) > 0) bytes.append(chunk, count);
    ::close(peer);
    return bytes;
  }

 private:
  int fd_;
  bool listening_ = false;
};

std::string outcome(
    const std::variant<SingleInstance::Acquired, SingleInstance::AnotherInstanceRuns,
                       SingleInstance::Failed>& acquired) {
  if (std::holds_alternative<SingleInstance::AnotherInstanceRuns>(acquired)) {
    return "another instance runs";
  }
  if (const auto* failed = std::get_if<SingleInstance::Failed>(&acquired)) {
    return "failed: " + failed->message;
  }
  return "acquired";
}

TEST(SingleInstance, OnlyAFolderClosedToOthersIsTrustedWithTheGuard) {
  const test::TempDir dir;
  struct Case {
    mode_t mode;
    std::string outcome;               // of a launch that finds a listener there
    std::optional<std::string> heard;  // what the listener received
  };
  const std::string writable = "failed: the runtime folder " + dir.path().string() + "/";
  const std::vector<Case> cases = {
      {0700, "another instance runs", "activate\n"},
      {0755, "another instance runs", "activate\n"},  // others may look, not plant
      {0770, writable + "0770 can be written by other users (mode 0770)", std::nullopt},
      {0702, writable + "0702 can be written by other users (mode 0702)", std::nullopt},
      {01777, writable + "1777 can be written by other users (mode 1777)", std::nullopt},
  };
  for (const auto& c : cases) {
    char name[8] = {};
    std::snprintf(name, sizeof name, "%04o", c.mode);
    SCOPED_TRACE(name);
    const auto folder = dir.path() / name;
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    const PlantedListener planted(folder / "brisel.socket");
    ASSERT_TRUE(planted.listening());
    EXPECT_EQ(outcome(SingleInstance::acquire(folder / "brisel.socket", [] {})), c.outcome);
    EXPECT_EQ(planted.received(), c.heard);
  }

  // A folder of another user: as root one given to nobody, else the root folder.
  const bool root = ::geteuid() == 0;
  const auto theirs = root ? dir.path() / "theirs" : std::filesystem::path("/");
  if (root) {
    std::filesystem::create_directory(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0700), 0);
  }
  std::optional<PlantedListener> planted;
  if (root) planted.emplace(theirs / "brisel.socket");
  EXPECT_EQ(outcome(SingleInstance::acquire(theirs / "brisel.socket", [] {})),
            "failed: the runtime folder " + theirs.string() + " belongs to another user (uid " +
                std::to_string(root ? kNobody : 0) + ")");
  if (planted) {
    EXPECT_EQ(planted->received(), std::nullopt);
  }
}

TEST(SingleInstance, AListenerOfAnotherUserIsSentNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "a listener of another user needs root to make";
  const test::TempDir dir;  // the user's own, mode 0700
  const auto path = dir.path() / "brisel.socket";
  const PlantedListener planted(path, kNobody);
  ASSERT_TRUE(planted.listening());
  EXPECT_EQ(outcome(SingleInstance::acquire(path, [] {})),
            "failed: the single-instance socket " + path.string() +
                " is held by another user (uid 65534)");
  EXPECT_EQ(planted.received(), std::string()) << "it was asked who it is, and told nothing";
}

// A first instance may close the knock's connection before the knock has sent its message: the
// second launch must still end as one, not by SIGPIPE.
TEST(SingleInstance, ASecondLaunchEndsNormallyWhenTheFirstHangsUpAtOnce) {
  const test::TempDir dir;
  const auto path = dir.path() / "brisel.socket";
  const PlantedListener first(path);
  ASSERT_TRUE(first.listening());
  test::ChildProcess second({BRISEL_SECOND_LAUNCH_PROBE, path.string()});
  EXPECT_TRUE(first.hang_up_on_next(std::chrono::seconds(30)));
  EXPECT_EQ(second.read_line(std::chrono::seconds(30)), std::string("another instance runs"));
  EXPECT_EQ(second.wait_for_exit(std::chrono::seconds(30)), 0);
}

// A first instance that takes no knock for a while (its main loop not yet running, or stuck)
// fills the listener's backlog: a further launch must end as a second one, not wait for good.
TEST(SingleInstance, ASecondLaunchEndsWhenTheFirstTakesNoKnocks) {
  const test::TempDir dir;
  const auto path = dir.path() / "brisel.socket";
  const PlantedListener first(path);
  ASSERT_TRUE(first.listening());
  std::vector<int> waiting;  // knocks of earlier launches, not taken
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  while (true) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      ASSERT_EQ(errno, EAGAIN);
      break;
    }
    waiting.push_back(fd);
  }
  test::ChildProcess second({BRISEL_SECOND_LAUNCH_PROBE, path.string()});
  EXPECT_EQ(second.read_line(std::chrono::seconds(30)), std::string("another instance runs"));
  EXPECT_EQ(second.wait_for_exit(std::chrono::seconds(30)), 0);
  for (const int fd : waiting) ::close(fd);
}

TEST(SingleInstance, ASecondLaunchKnocksAndTheFirstComesForward) {
  const test::TempDir dir;
  const auto path = dir.path() / "brisel.socket";
  int knocks = 0;
  auto first = SingleInstance::acquire(path, [&] { ++knocks; });
  ASSERT_TRUE(std::holds_alternative<SingleInstance::Acquired>(first));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u) << "the socket is the user's alone";

  auto second = SingleInstance::acquire(path, [] {});
  EXPECT_TRUE(std::holds_alternative<SingleInstance::AnotherInstanceRuns>(second));
  spin_main_loop();
  EXPECT_EQ(knocks, 1);

  std::get<SingleInstance::Acquired>(first)->release();
  EXPECT_FALSE(std::filesystem::exists(path));
  auto third = SingleInstance::acquire(path, [] {});
  EXPECT_TRUE(std::holds_alternative<SingleInstance::Acquired>(third));
}

TEST(SingleInstance, AStaleSocketIsTakenOver) {
  const test::TempDir dir;
  const auto path = dir.path() / "brisel.socket";
  {
    // A socket file left by an instance that died: bound, never listened to, closed.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  auto guard = SingleInstance::acquire(path, [] {});
  EXPECT_TRUE(std::holds_alternative<SingleInstance::Acquired>(guard));
}

}  // namespace
}  // namespace brisel::shell::gtk
