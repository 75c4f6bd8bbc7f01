#include "support/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support_code/temp_dir.hpp"

namespace brisel::support {
namespace {

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(WriteFileAtomically, PrivateFileIsOwnerOnlyAndTemporaryIsGone) {
  test::TempDir dir;
  const auto path = dir.path() / "history.json";
  const auto temp = dir.path() / "history.json.tmp";
  // A leftover temporary file with wide permissions must not pass them on.
  ASSERT_TRUE(write_file(temp, "old", FileMode::standard));
  ::chmod(temp.c_str(), 0666);

  ASSERT_TRUE(write_file_atomically(path, temp, "{}", FileMode::owner_only));
  EXPECT_EQ(read_file(path).value(), "{}");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST(WriteFileAtomically, FailureBeforeTheRenameLeavesThePreviousFileWhole) {
  test::TempDir dir;
  const auto path = dir.path() / "settings.json";
  const auto temp = dir.path() / "settings.json.tmp";
  ASSERT_TRUE(write_file_atomically(path, temp, "previous", FileMode::standard));

  const auto result = write_file_atomically(path, temp, "next", FileMode::standard, [] {
    return std::expected<void, IoError>(std::unexpected(IoError{"simulated crash"}));
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().step, AtomicWriteStep::rename);
  EXPECT_EQ(read_file(path).value(), "previous");
}

TEST(WriteFileAtomically, MissingFolderFailsAtTheTemporaryFile) {
  test::TempDir dir;
  const auto path = dir.path() / "gone" / "x.json";
  const auto result =
      write_file_atomically(path, dir.path() / "gone" / "x.json.tmp", "{}", FileMode::owner_only);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().step, AtomicWriteStep::write_temporary);
  EXPECT_EQ(result.error().error.message, "No such file or directory");
}

TEST(CreatePrivateDirectories, NewFoldersAreOwnerOnly) {
  test::TempDir dir;
  const auto path = dir.path() / "a" / "b";
  ASSERT_TRUE(create_private_directories(path));
  EXPECT_EQ(mode_of(dir.path() / "a"), 0700u);
  EXPECT_EQ(mode_of(path), 0700u);
  EXPECT_TRUE(create_private_directories(path)) << "existing folders are fine";
}

TEST(ReadFile, MissingFileIsAnError) {
  test::TempDir dir;
  EXPECT_FALSE(read_file(dir.path() / "none"));
}

}  // namespace
}  // namespace brisel::support
