#include "state/snapshot.hpp"

#include <gtest/gtest.h>

#include "support/json.hpp"

namespace brisel::state {
namespace {

class FixedPermissions final : public platform::Permissions {
 public:
  std::string microphone = "granted";
  bool input = true;
  std::string microphone_permission() override { return microphone; }
  bool accessibility_granted() override { return input; }
  bool input_monitoring_granted() override { return input; }
};

Snapshot signed_out() {
  Snapshot snapshot;
  snapshot.settings_json = R"({"holdKey":"rightControl"})";
  snapshot.permissions = {"granted", true, true, false};
  snapshot.version = "1.0.0";
  snapshot.webBaseUrl = "http://127.0.0.1:47801";
  snapshot.systemLanguage = "de";
  return snapshot;
}

TEST(Snapshot, WritesEveryMemberInOrder) {
  EXPECT_EQ(write_snapshot_json(signed_out()),
            R"({"settings":{"holdKey":"rightControl"},"account":{"signedIn":false,"user":null},)"
            R"("permissions":{"microphone":"granted","accessibility":true,"inputMonitoring":true,)"
            R"("required":false},"phase":"idle","holdKeyActive":false,"shortcutError":null,)"
            R"("shortcutErrors":{},"update":null,"platform":"linux","version":"1.0.0",)"
            R"("webBaseUrl":"http://127.0.0.1:47801","systemLanguage":"de"})");
}

TEST(Snapshot, CarriesAccountErrorsAndUpdate) {
  Snapshot snapshot = signed_out();
  snapshot.account.signedIn = true;
  const auto token_only = support::parse_json(write_snapshot_json(snapshot));
  ASSERT_TRUE(token_only);
  EXPECT_EQ((*token_only)["account"].dump(), R"({"signedIn":true,"user":null})");

  snapshot.account.user_json = R"({"userId":"u1","credit":3600.0})";
  snapshot.phase = "listening";
  snapshot.holdKeyActive = true;
  snapshot.shortcutErrors = {{"shortcut", "Taken \"x\""}, {"handsFreeShortcut", "Bad"}};
  snapshot.shortcutError = "Taken \"x\"";
  snapshot.update_json = R"({"version":"1.1.0","notes":null})";
  const std::string text = write_snapshot_json(snapshot);
  EXPECT_NE(text.find(R"("user":{"userId":"u1","credit":3600.0})"), std::string::npos);
  EXPECT_NE(text.find(R"("shortcutError":"Taken \"x\"","shortcutErrors":{"handsFreeShortcut":)"
                      R"("Bad","shortcut":"Taken \"x\""})"),
            std::string::npos)
      << "keys in ascending order";
  EXPECT_NE(text.find(R"("update":{"version":"1.1.0","notes":null})"), std::string::npos);
  const auto parsed = support::parse_json(text);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ((*parsed)["phase"], "listening");
  EXPECT_EQ((*parsed)["holdKeyActive"], true);
}

TEST(Snapshot, PermissionsAreAskedAndNeverRequired) {
  FixedPermissions permissions;
  permissions.microphone = "notDetermined";
  permissions.input = false;
  const auto read = read_permissions(permissions);
  EXPECT_EQ(read.microphone, "notDetermined");
  EXPECT_FALSE(read.accessibility || read.inputMonitoring || read.required);
}

TEST(Snapshot, BuildConstantsHaveNoTrailingSlash) {
  EXPECT_FALSE(app_version().empty());
  EXPECT_FALSE(web_base_url().ends_with('/'));
}

}  // namespace
}  // namespace brisel::state
