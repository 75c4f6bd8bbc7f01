#include "state/store_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>

#include "state/i18n.hpp"
#include "support/files.hpp"
#include "support_code/locale_tables.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::state {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// Sets the process umask for one test.
class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t previous_;
};

class StoreFile : public ::testing::Test {
 protected:
  void SetUp() override { set_current_ui_language("en"); }
  test::TempDir dir;
};

TEST_F(StoreFile, TemporaryNameReplacesTheExtension) {
  EXPECT_EQ(temporary_store_path("/a/history.json"), fs::path("/a/history.json.tmp"));
  EXPECT_EQ(temporary_store_path("/a/settings.json"), fs::path("/a/settings.json.tmp"));
}

TEST_F(StoreFile, PrivateStoresAreOwnerOnlyAndSharedOnesFollowTheUmask) {
  const Umask mask(022);
  const auto history = dir.path() / "history.json";
  const auto settings = dir.path() / "settings.json";
  ASSERT_TRUE(write_store_file(history, "{}", StoreAccess::private_));
  ASSERT_TRUE(write_store_file(settings, "{}", StoreAccess::shared));
  EXPECT_EQ(mode_of(history), 0600u);
  EXPECT_EQ(mode_of(settings), 0644u);
  EXPECT_FALSE(fs::exists(dir.path() / "history.json.tmp"));
  EXPECT_FALSE(fs::exists(dir.path() / "settings.json.tmp"));

  ASSERT_TRUE(write_store_file(history, "{\"a\": 1}", StoreAccess::private_));
  EXPECT_EQ(support::read_file(history).value(), "{\"a\": 1}");
  EXPECT_EQ(mode_of(history), 0600u);
}

// A temporary file left behind with a wide mode is never written into: the save makes its own,
// private from its creation (the rename keeps the mode it was made with), and a save that fails
// leaves no temporary file behind either.
TEST_F(StoreFile, ALeftoverTemporaryFileIsNeitherReusedNorLeftBehind) {
  const Umask mask(0);
  const auto path = dir.path() / "secrets.json";
  const auto leave_wide_temporary = [&path] {
    ASSERT_TRUE(
        support::write_file(temporary_store_path(path), "old", support::FileMode::standard));
    ASSERT_EQ(mode_of(temporary_store_path(path)), 0666u);
  };
  // The rename cannot replace a folder that holds something.
  fs::create_directories(path / "inside");
  leave_wide_temporary();
  ASSERT_FALSE(write_store_file(path, "{\"user\": null}", StoreAccess::private_));
  EXPECT_FALSE(fs::exists(temporary_store_path(path)));

  fs::remove_all(path);
  leave_wide_temporary();
  ASSERT_TRUE(write_store_file(path, "{\"user\": null}", StoreAccess::private_));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_FALSE(fs::exists(temporary_store_path(path)));
}

TEST_F(StoreFile, FailuresKeepThePreviousFileAndNameTheFinalPath) {
  const auto path = dir.path() / "scratchpad.json";
  ASSERT_TRUE(write_store_file(path, "previous", StoreAccess::private_));

  // A folder in place of the temporary file: writing it fails.
  fs::create_directories(temporary_store_path(path) / "inside");
  const auto blocked = write_store_file(path, "next", StoreAccess::private_);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().file, path);
  EXPECT_EQ(std::get<support::IoError>(blocked.error().cause), support::IoError{EISDIR});
  EXPECT_EQ(support::read_file(path).value(), "previous");

  const auto gone = dir.path() / "removed" / "history.json";
  const auto missing = write_store_file(gone, "{}", StoreAccess::private_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(save_error_log(missing.error()),
            "Could not save " + gone.string() + ": The file or its folder does not exist.");
}

// What a save killed between writing its temporary file and the rename leaves behind goes at
// the next start; the stores, other files and a folder in a temporary file's place stay.
TEST_F(StoreFile, StartRemovesTheTemporaryFilesOfInterruptedSaves) {
  const auto settings = dir.path() / "settings.json";
  const auto history = dir.path() / "history.json";
  const auto elsewhere = dir.path() / "elsewhere.txt";
  const auto scratchpad = dir.path() / "scratchpad.json";
  const struct {
    fs::path path;
    bool stays;
  } files[] = {{settings, true},  {temporary_store_path(settings), false},
               {history, true},   {temporary_store_path(history), false},
               {elsewhere, true}, {dir.path() / "notes.json.tmp", true}};
  for (const auto& file : files) {
    ASSERT_TRUE(support::write_file(file.path, "{\"cut", support::FileMode::owner_only));
  }
  // A link in a temporary file's place goes, the file it points to stays.
  fs::create_symlink(elsewhere, temporary_store_path(scratchpad));
  fs::create_directories(temporary_store_path(dir.path() / "secrets.json") / "inside");

  const fs::path stores[] = {settings, dir.path() / "secrets.json", history, scratchpad};
  remove_store_temporaries(stores);
  for (const auto& file : files) EXPECT_EQ(fs::exists(file.path), file.stays) << file.path;
  EXPECT_FALSE(fs::is_symlink(temporary_store_path(scratchpad)));
  EXPECT_TRUE(fs::is_directory(temporary_store_path(dir.path() / "secrets.json")));
}

// A save error is kept as its file and its cause and put into words when shown: the common
// causes of the file system from each UI language's own table, any other as the system words it
// in English whatever the process's locale, a credential store's message as it came, each a
// sentence with its full stop as the tables' causes are; the file and the foreign words isolated.
// The log is English and plain.
TEST_F(StoreFile, SaveErrorsAreWordedWhereShownFromTheTables) {
  const std::filesystem::path file = "/x/settings.json";
  const std::pair<int, const char*> causes[] = {
      {ENOSPC, "error.ioNoSpace"}, {EDQUOT, "error.ioNoSpace"}, {EACCES, "error.ioDenied"},
      {EPERM, "error.ioDenied"},   {EROFS, "error.ioReadOnly"}, {ENOENT, "error.ioMissing"},
      {EIO, "error.ioFailed"}};
  for (const auto language : ui_language_codes) {
    for (const auto& [code, key] : causes) {
      ASSERT_FALSE(test::table_text(language, key).empty()) << language << " has no " << key;
      EXPECT_EQ(save_error_text_in(language, {file, support::IoError{code}}),
                test::table_text_with(language, "error.save",
                                      {{"file", "\u2068/x/settings.json\u2069"},
                                       {"error", test::table_text(language, key)}}))
          << language << " " << key;
    }
    EXPECT_EQ(save_error_text_in(language, {file, support::IoError{ENAMETOOLONG}}),
              test::table_text_with(language, "error.save",
                                    {{"file", "\u2068/x/settings.json\u2069"},
                                     {"error", "\u2068File name too long.\u2069"}}))
        << language;
  }
  const SaveError keyring{file, platform::CredentialError{"the keyring is locked"}};
  EXPECT_EQ(save_error_log(keyring), "Could not save /x/settings.json: the keyring is locked.");
  EXPECT_EQ(save_error_log({file, platform::CredentialError{"The keyring is locked!"}}),
            "Could not save /x/settings.json: The keyring is locked!");
  set_current_ui_language("de");
  EXPECT_EQ(save_error_text({file, support::IoError{ENOSPC}}),
            "\u2068/x/settings.json\u2069 konnte nicht gespeichert werden: Auf dem Datenträger "
            "ist kein Platz mehr frei.");
  set_current_ui_language("fr");
  EXPECT_EQ(save_error_text({file, support::IoError{ENOSPC}}),
            "Impossible d’enregistrer \u2068/x/settings.json\u2069\u00a0: Il n’y a plus d’espace "
            "sur le disque.");
  EXPECT_EQ(save_error_log({file, support::IoError{ENOSPC}}),
            "Could not save /x/settings.json: There is no space left on the disk.");
  set_current_ui_language("en");
}

}  // namespace
}  // namespace brisel::state
