/*
 * Runs install_executable on real files in a temporary folder, once with success and then through
 * a table of failures, checking the file's content afterwards and the mode or error that goes with
 * each outcome.
 */
#include "shell/update_install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "support/files.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::shell {
namespace {

TEST(InstallExecutable, ReplacesTheExecutableWholeAndKeepsItRunnable) {
  const test::TempDir dir;
  const auto executable = dir.path() / "parlwise-brisel";
  ASSERT_TRUE(support::write_file(executable, "old", support::FileMode::standard));
  ASSERT_TRUE(install_executable(executable, "new program").has_value());
  EXPECT_EQ(support::read_file(executable).value(), "new program");
  struct stat info {};
  ASSERT_EQ(::stat(executable.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds; 0755 lets everyone run the file and
  // only its owner write it.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "parlwise-brisel.update"));
}

TEST(InstallExecutable, FailuresLeaveTheExecutableAsItWas) {
  const test::TempDir dir;
  const auto executable = dir.path() / "parlwise-brisel";
  ASSERT_TRUE(support::write_file(executable, "old", support::FileMode::standard));
  // Each failure keeps the system's reason, which the user is told in their language.
  struct Case {
    std::filesystem::path executable;
    std::string package;
    int cause;
  };
  // An empty package is refused with ENODATA even though its target exists; a missing folder and
  // an empty path both give ENOENT.
  const Case cases[] = {
      {executable, "", ENODATA},
      {dir.path() / "missing" / "parlwise-brisel", "x", ENOENT},
      {{}, "x", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable.string());
    const auto installed = install_executable(c.executable, c.package);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().fault, state::InstallFault::not_installed);
    EXPECT_EQ(installed.error().cause.code, c.cause);
  }
  // Only the first row aims at this file.
  EXPECT_EQ(support::read_file(executable).value(), "old");
}

}  // namespace
}  // namespace brisel::shell
