/*
 * Checks how an account is split on disk: the access token goes to the credential store and the
 * user summary to secrets.json. The SecretsJson tests fix the file's text and what is accepted on
 * reading. The AccountStoreTest tests run read_account and save_secrets on a temporary folder with
 * a fake store. A token found in the file is still used, and moves to the store at the next save.
 * A failed read means signed out, while a failed save is returned to the caller with the file's
 * path.
 */
#include "state/account_store.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fakes/fake_credential_store.hpp"
#include "state/account_json.hpp"
#include "state/i18n.hpp"
#include "support/files.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::state {
namespace {

// The values cover quotes that need escaping, a whole and a fractional number, and two optional
// fields left unset, which must come out as null.
UserSummary sample_user() {
  UserSummary user;
  user.userId = "u-1";
  user.email = "ann@example.org";
  user.userName = "Ann \"A\"";
  user.credit = 12;
  user.reservedCredit = 0.1;
  return user;
}

TEST(SecretsJson, ExactBytes) {
  // "accessToken" stays in the file as a member that is null, and the whole number 12 is written
  // as 12.0.
  EXPECT_EQ(write_secrets_json(sample_user()),
            "{\n"
            "  \"accessToken\": null,\n"
            "  \"user\": {\n"
            "    \"userId\": \"u-1\",\n"
            "    \"email\": \"ann@example.org\",\n"
            "    \"userName\": \"Ann \\\"A\\\"\",\n"
            "    \"phoneNumber\": null,\n"
            "    \"credit\": 12.0,\n"
            "    \"reservedCredit\": 0.1,\n"
            "    \"plan\": null\n"
            "  }\n"
            "}");
  EXPECT_EQ(write_secrets_json(std::nullopt), "{\n  \"accessToken\": null,\n  \"user\": null\n}");
  UserSummary odd;
  odd.credit = 3600;
  // JSON has no way to write infinity, so null takes its place.
  odd.reservedCredit = std::numeric_limits<double>::infinity();
  const auto text = write_secrets_json(odd);
  EXPECT_NE(text.find("\"credit\": 3600.0,"), std::string::npos);
  EXPECT_NE(text.find("\"reservedCredit\": null,"), std::string::npos);
}

TEST(SecretsJson, RoundTrip) {
  const auto read = read_secrets(write_secrets_json(sample_user()));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->user, sample_user());
  EXPECT_FALSE(read->accessToken);
}

TEST(SecretsJson, ReadingRules) {
  // Both calls to value() throw when the text is refused or holds no user, so a wrong answer
  // cannot pass unnoticed.
  const auto user_of = [](const char* text) { return read_secrets(text).value().user.value(); };
  // Missing fields take their defaults, an empty id or a credit of 0. Unknown members are skipped
  // at any depth.
  EXPECT_EQ(user_of(R"({"user":{"credit":1}})").userId, "");
  EXPECT_EQ(user_of(R"({"user":{"userId":"x"}})").credit, 0.0);
  EXPECT_EQ(user_of(R"({"user":{"userId":"x","unknown":{"deep":[1,{"a":null}]}},"more":1})").userId,
            "x");
  EXPECT_EQ(user_of(R"({"user":{"email":null,"plan":"pro"}})").plan, "pro");
  EXPECT_EQ(read_secrets(R"({"accessToken":"legacy"})")->accessToken, "legacy");
  EXPECT_FALSE(read_secrets(R"({"accessToken":null,"user":null})")->user);

  // Blank text, trailing text, repeated members and wrong types are refused. "credit" and "userId"
  // may be absent but not null, unlike "email" above.
  for (const char* text : {"", "   ", R"({"user":null} x)", R"({"user":null,"user":null})",
                           R"({"user":{"credit":null}})", R"({"user":{"userId":null}})",
                           R"({"user":{"userId":"a","userId":"b"}})", R"({"user":{"email":3}})",
                           R"({"user":[]})", R"({"accessToken":5})", R"([])"}) {
    EXPECT_FALSE(read_secrets(text)) << text;
  }
}

class AccountStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { set_current_ui_language("en"); }
  test::TempDir dir;
  // Reads dir, so it must stay declared after it: members are initialised in the order of their
  // declaration.
  std::filesystem::path path = dir.path() / "secrets.json";
  test::FakeCredentialStore store;

  void write(std::string_view text) {
    // A failed assertion leaves only this helper; the test is marked as failed but goes on.
    ASSERT_TRUE(support::write_file(path, text, support::FileMode::owner_only));
  }
  std::string file() { return support::read_file(path).value(); }
};

TEST_F(AccountStoreTest, MissingOrUnreadableFileIsSignedOutWhateverTheStoreHolds) {
  // A token in the store is not enough to be signed in: without a readable file the whole account
  // is empty.
  store.set_token("stale");
  EXPECT_EQ(read_account(path, store), AuthState{});
  write(R"({"user":{"credit":null}})");
  EXPECT_EQ(read_account(path, store), AuthState{});
  // The byte 0xff cannot occur in UTF-8, so the file is refused although its JSON structure is
  // complete.
  write("{\"user\":{\"userId\":\"\xff\"}}");
  EXPECT_EQ(read_account(path, store), AuthState{});
  EXPECT_EQ(store.token(), "stale");  // nothing is written at start
}

TEST_F(AccountStoreTest, TokenComesFromTheStoreBeforeTheFile) {
  write(R"({"accessToken":"legacy","user":{"userId":"u"}})");
  EXPECT_EQ(read_account(path, store).access_token, "legacy");
  // Both places hold a token from here on, and the store's one wins.
  store.set_token("kept");
  EXPECT_EQ(read_account(path, store).access_token, "kept");
  store.set_failing(true);  // a store that cannot be asked holds nothing
  EXPECT_EQ(read_account(path, store).access_token, "legacy");
}

TEST_F(AccountStoreTest, LegacyTokenMovesToTheStoreAtTheNextSave) {
  write(R"({"accessToken":"legacy","user":null})");
  const AuthState auth = read_account(path, store);
  // Reading has only brought the token into memory; this save puts it in the store and writes null
  // to the file. The last read below can therefore get it only from the store.
  ASSERT_TRUE(save_secrets(path, auth, store));
  EXPECT_EQ(store.token(), "legacy");
  EXPECT_EQ(file(), "{\n  \"accessToken\": null,\n  \"user\": null\n}");
  EXPECT_EQ(read_account(path, store).access_token, "legacy");
}

TEST_F(AccountStoreTest, SaveWritesPrivateFileAndSignOutRemovesTheItem) {
  ASSERT_TRUE(save_secrets(path, AuthState{"tok", sample_user()}, store));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask leaves the permission bits, which must be read and write for the owner and nothing
  // for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "secrets.json.tmp"));
  EXPECT_EQ(file().find("tok"), std::string::npos);  // the token never reaches the file
  EXPECT_EQ(read_account(path, store), (AuthState{"tok", sample_user()}));

  // Saving an account without a token removes the stored item instead of leaving the old one. The
  // file is rewritten with nulls, not deleted.
  ASSERT_TRUE(save_secrets(path, AuthState{}, store));
  EXPECT_FALSE(store.token());
  EXPECT_EQ(file(), "{\n  \"accessToken\": null,\n  \"user\": null\n}");
}

TEST_F(AccountStoreTest, FailingStoreFailsTheSaveAndLeavesTheFile) {
  ASSERT_TRUE(save_secrets(path, AuthState{"old", sample_user()}, store));
  const std::string before = file();
  store.set_failing(true);
  // The new account has no user, so a file written despite the store's failure would differ from
  // the text kept above. Token and user must change together or not at all.
  const auto saved = save_secrets(path, AuthState{"new", std::nullopt}, store);
  ASSERT_FALSE(saved);
  EXPECT_EQ(save_error_log(saved.error()),
            "Could not save " + path.string() +
                ": The name org.freedesktop.secrets was not provided by any .service files.");
  EXPECT_EQ(file(), before);
  EXPECT_EQ(store.token(), "old");
}

TEST_F(AccountStoreTest, UnwritableFolderNamesTheFinalFile) {
  // The folder "removed" is not created, so writing fails with ENOENT.
  const auto gone = dir.path() / "removed" / "secrets.json";
  const auto saved = save_secrets(gone, AuthState{"t", std::nullopt}, store);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().file, gone);
  EXPECT_EQ(std::get<support::IoError>(saved.error().cause), support::IoError{ENOENT});
}

}  // namespace
}  // namespace brisel::state
