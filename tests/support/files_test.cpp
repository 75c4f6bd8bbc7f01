#include "support/files.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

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

// Runs `step` in a child process (whose limits and signals end with it); its exit code.
int in_child(const std::function<int()>& step) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(step());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A write that fails before its rename, at the temporary file's bytes (cut short as on a full
// disk; here by the file size limit) or just before the rename, leaves the previous file whole
// and takes its temporary file with it: what that holds would keep a full disk full.
TEST(WriteFileAtomically, FailureBeforeTheRenameLeavesThePreviousFileWholeAndNoTemporary) {
  struct Case {
    const char* label;
    bool limit_size;  // the file size limit ends the write after its first bytes
    bool hook_fails;
    AtomicWriteStep step;
  };
  const Case cases[] = {
      {"a write cut short", true, false, AtomicWriteStep::write_temporary},
      {"a failure just before the rename", false, true, AtomicWriteStep::rename},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const auto path = dir.path() / "settings.json";
    const auto temp = dir.path() / "settings.json.tmp";
    ASSERT_TRUE(write_file_atomically(path, temp, "previous", FileMode::standard));
    const int step = in_child([&] {
      if (c.limit_size) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      const auto result =
          write_file_atomically(path, temp, std::string(64 * 1024, 'n'), FileMode::standard,
                                [&]() -> std::expected<void, IoError> {
                                  if (c.hook_fails) return std::unexpected(IoError{EIO});
                                  return {};
                                });
      return result ? 1 : static_cast<int>(result.error().step) + 10;
    });
    EXPECT_EQ(step, static_cast<int>(c.step) + 10) << c.label;
    EXPECT_EQ(read_file(path).value_or("gone"), "previous") << c.label;
    EXPECT_FALSE(std::filesystem::exists(temp)) << c.label;
  }
}

TEST(WriteFileAtomically, MissingFolderFailsAtTheTemporaryFile) {
  test::TempDir dir;
  const auto path = dir.path() / "gone" / "x.json";
  const auto result =
      write_file_atomically(path, dir.path() / "gone" / "x.json.tmp", "{}", FileMode::owner_only);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().step, AtomicWriteStep::write_temporary);
  EXPECT_EQ(result.error().error, IoError{ENOENT});
  EXPECT_EQ(result.error().error.message(), "No such file or directory");
}

// Runs `step` as an ordinary user, since root passes every permission check: the test itself
// when it is one, else a child that gives up root for the user nobody. Its exit code.
int as_ordinary_user(const std::filesystem::path& folder, const std::function<int()>& step) {
  if (::geteuid() != 0) {
    return step();
  }
  constexpr uid_t nobody = 65534;
  for (auto at = folder; !at.empty() && at != at.root_path(); at = at.parent_path()) {
    if (::chown(at.c_str(), nobody, nobody) != 0 || at.filename().string().starts_with("brisel")) {
      break;  // up to the test's own temporary folder
    }
  }
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
      ::_exit(100);
    }
    ::_exit(step());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The rename is flushed through the folder: a folder that cannot be opened for that (here
// one without read permission, where the rename itself still works) fails the write there.
TEST(WriteFileAtomically, TheFolderIsSyncedAfterTheRename) {
  test::TempDir dir;
  const auto folder = dir.path() / "store";
  ASSERT_TRUE(create_private_directories(folder));
  const int step = as_ordinary_user(folder, [&folder] {
    ::chmod(folder.c_str(), 0300);
    const auto result =
        write_file_atomically(folder / "x.json", folder / "x.json.tmp", "{}", FileMode::owner_only);
    ::chmod(folder.c_str(), 0700);
    return result ? 1 : static_cast<int>(result.error().step) + 10;
  });
  EXPECT_EQ(step, static_cast<int>(AtomicWriteStep::sync_folder) + 10);
  EXPECT_EQ(read_file(folder / "x.json").value_or(""), "{}") << "the new file is in place";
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
