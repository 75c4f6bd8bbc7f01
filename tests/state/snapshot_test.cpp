/*
 * Builds snapshots of the application state and checks the JSON written from them, as raw text
 * where order or number form matters and member by member elsewhere. A test sets up an AppState
 * and fixed answers about permissions, build_snapshot combines the two and write_snapshot_json
 * turns the result into text. After changing the state again, the last test builds a new snapshot
 * to see the effect.
 */
#include "state/snapshot.hpp"

#include <gtest/gtest.h>

#include "state/history.hpp"
#include "state/i18n.hpp"
#include "state/settings_json.hpp"
#include "support/build_settings.hpp"
#include "support/json.hpp"

namespace brisel::state {
namespace {

// Answers without asking the system. The field input drives both accessibility and input
// monitoring, so a test cannot set them apart.
class FixedPermissions final : public platform::Permissions {
 public:
  std::string microphone = "granted";
  bool input = true;
  std::string microphone_permission() override { return microphone; }
  bool accessibility_granted() override { return input; }
  bool input_monitoring_granted() override { return input; }
};

AppState make_state(AuthState account = {}) {
  return AppState(app_paths_in("/nowhere"), default_settings(), std::move(account),
                  std::make_shared<HistoryStore>());
}

// Parses the text and writes one member out again, so a string keeps its quotes in the result.
std::string member(const std::string& snapshot_json, const char* key) {
  return support::parse_json(snapshot_json).value()[key].dump();
}

TEST(Snapshot, SignedOutWritesEveryMemberInOrder) {
  const auto state = make_state();
  FixedPermissions permissions;
  const Snapshot snapshot = build_snapshot(state, permissions);
  // The whole text is compared, so an added, missing or moved member fails here. Version, web
  // address and language come from the program's own sources, as they can differ between builds
  // and machines.
  const std::string expected =
      R"({"settings":)" + write_settings_compact(default_settings()) +
      R"(,"account":{"signedIn":false,"user":null},)"
      R"("permissions":{"microphone":"granted","accessibility":true,"inputMonitoring":true,)"
      R"("required":false},"phase":"idle","holdKeyActive":false,"shortcutError":null,)"
      R"("shortcutErrors":{},"update":null,"updateFailure":null,"platform":"linux","version":)" +
      support::json_quote(support::build_settings.version) + R"(,"webBaseUrl":)" +
      support::json_quote(support::build_settings.web_base_url) + R"(,"systemLanguage":)" +
      support::json_quote(system_ui_language()) + "}";
  EXPECT_EQ(write_snapshot_json(snapshot), expected);
}

TEST(Snapshot, ATokenWithoutAUserIsSignedInWithUserNull) {
  // signedIn follows the token, not the presence of a user.
  const auto state = make_state(AuthState{"token", std::nullopt});
  FixedPermissions permissions;
  EXPECT_EQ(member(write_snapshot_json(build_snapshot(state, permissions)), "account"),
            R"({"signedIn":true,"user":null})");
}

TEST(Snapshot, UserHasAllSevenMembersAndCreditAsFloat) {
  const UserSummary user{"u1", std::nullopt, "Ada", std::nullopt, 3600, 0.25, "pro"};
  const auto state = make_state(AuthState{"token", user});
  FixedPermissions permissions;
  const std::string text = write_snapshot_json(build_snapshot(state, permissions));
  // Searched in the raw text, since parsing and writing again could change the order of members or
  // the form 3600.0. Absent strings are written as null, not left out.
  EXPECT_NE(text.find(R"("user":{"userId":"u1","email":null,"userName":"Ada",)"
                      R"("phoneNumber":null,"credit":3600.0,"reservedCredit":0.25,"plan":"pro"})"),
            std::string::npos)
      << text;
}

TEST(Snapshot, CarriesPhaseErrorsAndPendingUpdate) {
  auto state = make_state();
  state.phase.replace(OverlayPhase::listening);
  state.hold_key_active = true;
  // The quote in the shortcut checks the escaping. The entries are given with shortcut first, but
  // handsFreeShortcut leads in the text, as h sorts before s.
  state.shortcut_errors.replace({{"shortcut", {"Ctrl+\"", ShortcutFault::taken, ""}},
                                 {"handsFreeShortcut", {"Bad", ShortcutFault::empty_part, ""}}});
  // Only the version and the notes reach the snapshot; the third value does not.
  state.pending_update.replace(PendingUpdate{"1.1.0", std::nullopt, "bytes"});
  FixedPermissions permissions;
  permissions.microphone = "notDetermined";
  permissions.input = false;
  const std::string text = write_snapshot_json(build_snapshot(state, permissions));
  EXPECT_EQ(member(text, "phase"), R"("listening")");
  EXPECT_EQ(member(text, "holdKeyActive"), "true");
  const std::string taken =
      "\"Couldn't use the shortcut “\u2068Ctrl+\\\"\u2069”: Another program already uses these "
      "keys.\"";
  const std::string empty_part =
      "\"Couldn't use the shortcut “\u2068Bad\u2069”: One of its parts is empty.\"";
  EXPECT_NE(text.find(R"("shortcutError":)" + taken + R"(,"shortcutErrors":{"handsFreeShortcut":)" +
                      empty_part + R"(,"shortcut":)" + taken + "}"),
            std::string::npos)
      << "keys in ascending order, in words\n"
      << text;
  EXPECT_EQ(member(text, "update"), R"({"version":"1.1.0","notes":null})");
  EXPECT_EQ(member(text, "permissions"),
            R"({"microphone":"notDetermined","accessibility":false,"inputMonitoring":false,)"
            R"("required":false})");

  // shortcutError repeats the entry under the key shortcut alone, so an error under another key
  // leaves it null.
  state.shortcut_errors.replace({{"handsFreeShortcut", {"Bad", ShortcutFault::empty_part, ""}}});
  const std::string only_hands_free = write_snapshot_json(build_snapshot(state, permissions));
  EXPECT_EQ(member(only_hands_free, "shortcutError"), "null");
}

}  // namespace
}  // namespace brisel::state
