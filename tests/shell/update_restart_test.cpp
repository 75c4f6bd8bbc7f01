// Installing an update and restarting into it, for real: a small program that takes the
// single-instance guard as ours does (tests/shell/update_restart_probe.cpp) is copied to a
// folder of its own and started; it verifies a signed package, writes it over its own
// executable and restarts through the program's restart code.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "build_paths.hpp"
#include "support/files.hpp"
#include "support_code/child_process.hpp"
#include "support_code/minisign_signer.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::shell {
namespace {

constexpr auto kPatience = std::chrono::seconds(30);

class UpdateRestart : public ::testing::Test {
 protected:
  UpdateRestart() {
    std::filesystem::create_directories(runtime_dir);
    std::filesystem::permissions(runtime_dir, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(executable.parent_path());
    std::filesystem::copy_file(BRISEL_RESTART_PROBE_OLD, executable);
  }

  // Offers `package` as version 2.0.0, signed for its file and version.
  void offer(const std::string& package) const {
    ASSERT_TRUE(support::write_file(package_file, package, support::FileMode::standard));
    const auto signature = signer.sign_release(package, "2.0.0", package_file.filename().string());
    ASSERT_TRUE(support::write_file(signature_file, signature, support::FileMode::standard));
  }

  test::ChildProcess start() const {
    return test::ChildProcess(
        {executable.string()},
        {"XDG_RUNTIME_DIR=" + runtime_dir.string(), "BRISEL_PROBE_PACKAGE=" + package_file.string(),
         "BRISEL_PROBE_SIGNATURE=" + signature_file.string(),
         "BRISEL_PROBE_KEY=" + signer.public_key_setting()});
  }

  // The socket file's inode: the same one as long as nobody released and bound it anew.
  ino_t guard_inode() const {
    struct stat info {};
    return ::stat(socket.c_str(), &info) == 0 ? info.st_ino : 0;
  }

  // Connects as a second launch does.
  void knock() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    ::close(fd);
  }

  // The port of a "sign-in listens on <port>" line; 0 for another line.
  static std::uint16_t listening_port(const std::optional<std::string>& line) {
    constexpr std::string_view kPrefix = "sign-in listens on ";
    if (!line || !line->starts_with(kPrefix)) return 0;
    return static_cast<std::uint16_t>(std::stoul(line->substr(kPrefix.size())));
  }

  // 0 when a connection to the loopback port was taken, else the connect's errno.
  static int connect_to_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int result =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    ::close(fd);
    return result;
  }

  test::MinisignSigner signer;
  test::TempDir dir;
  std::filesystem::path runtime_dir = dir.path() / "runtime";
  std::filesystem::path socket = runtime_dir / "com.parlwise.brisel.socket";
  std::filesystem::path executable = dir.path() / "bin" / "parlwise-brisel";
  std::filesystem::path package_file = dir.path() / "parlwise-brisel-2.0.0";
  std::filesystem::path signature_file = dir.path() / "parlwise-brisel-2.0.0.minisig";
};

TEST_F(UpdateRestart, TheInstalledVersionRunsInPlaceAndKeepsTheGuard) {
  offer(support::read_file(BRISEL_RESTART_PROBE_NEW).value());
  auto program = start();
  const std::string pid = std::to_string(program.pid());
  EXPECT_EQ(program.read_line(kPatience), "version 1.0.0 pid " + pid + " holds the guard");
  ASSERT_TRUE(program.read_line(kPatience).value_or("").starts_with("born with: "));
  const auto sign_in_port = listening_port(program.read_line(kPatience));
  ASSERT_NE(sign_in_port, 0);
  const ino_t guard = guard_inode();
  EXPECT_EQ(program.read_line(kPatience), "installed");
  // The same process now runs the new version, and took the guard over without releasing it.
  EXPECT_EQ(program.read_line(kPatience), "version 2.0.0 pid " + pid + " holds the guard");
  EXPECT_NE(guard, 0u);
  EXPECT_EQ(guard_inode(), guard);
  // It was born with the guard alone: the old version's sign-in listener closed with it, so a
  // browser's callback is refused rather than left unanswered.
  EXPECT_EQ(program.read_line(kPatience), "born with: unix " + socket.string());
  EXPECT_EQ(connect_to_loopback(sign_in_port), ECONNREFUSED);
  knock();
  EXPECT_EQ(program.read_line(kPatience), "knocked");
  // A second launch of the installed program finds it running.
  test::ChildProcess second = start();
  EXPECT_EQ(second.read_line(kPatience), "version 2.0.0 found another instance");
  EXPECT_EQ(program.read_line(kPatience), "knocked");
}

TEST_F(UpdateRestart, AFailedExecKeepsTheOldVersionRunningWithTheGuard) {
  // Signed and installed, but no program: the exec fails.
  offer("not a program\n");
  auto program = start();
  ASSERT_TRUE(program.read_line(kPatience).value_or("").starts_with("version 1.0.0 pid "));
  ASSERT_TRUE(program.read_line(kPatience).value_or("").starts_with("born with: "));
  const auto sign_in_port = listening_port(program.read_line(kPatience));
  ASSERT_NE(sign_in_port, 0);
  const ino_t guard = guard_inode();
  EXPECT_EQ(program.read_line(kPatience), "installed");
  EXPECT_EQ(program.read_line(kPatience),
            "restart failed: cannot start " + executable.string() + ": Exec format error");
  EXPECT_EQ(guard_inode(), guard);
  // What the old version had open stays open: its sign-in still listens.
  EXPECT_EQ(connect_to_loopback(sign_in_port), 0);
  knock();
  EXPECT_EQ(program.read_line(kPatience), "knocked");
}

}  // namespace
}  // namespace brisel::shell
