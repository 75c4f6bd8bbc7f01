#include "shell/gtk/single_instance.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "support_code/temp_dir.hpp"

namespace brisel::shell::gtk {
namespace {

void spin_main_loop() {
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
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
