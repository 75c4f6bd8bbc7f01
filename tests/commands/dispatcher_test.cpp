/*
 * Exercises the command registry from the caller's side: which names it knows, how it turns
 * malformed arguments away and what a snapshot request answers. Calls go through the fixture's
 * try_call and call, which hand over a name and a JSON object and return what the responder
 * received. Each test gets a fresh fixture, so the files, clipboard writes and opened addresses
 * checked at the end come from that test's calls alone.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include "commands/command_fixture.hpp"

namespace brisel::commands {
namespace {

using support::Json;

class CommandDispatcher : public test::CommandFixture {};

TEST_F(CommandDispatcher, KnowsItsCommandsAndNothingThatOnlyLooksLikeOne) {
  const char* names[] = {"sign_in",
                         "sign_out",
                         "refresh_account",
                         "get_snapshot",
                         "update_settings",
                         "get_ui_language",
                         "get_overlay_settings",
                         "preview_overlay",
                         "request_permission",
                         "list_input_devices",
                         "get_history",
                         "get_totals",
                         "retry_history_entry",
                         "history_audio",
                         "delete_history_entry",
                         "clear_history",
                         "copy_text",
                         "toggle_dictation",
                         "cancel_dictation",
                         "open_external",
                         "check_for_updates",
                         "install_update",
                         "open_scratchpad",
                         "scratchpad_load",
                         "scratchpad_save",
                         "briselbar_view",
                         "briselbar_click",
                         "briselbar_drag",
                         "briselbar_language",
                         "briselbar_toast_action",
                         "briselbar_undo_ai",
                         "briselbar_scratchpad",
                         "briselbar_panel_height"};
  // Looked up without being invoked, so no command's effects or missing arguments play a part in
  // this check.
  for (const char* name : names) EXPECT_TRUE(registry.contains(name)) << name;

  // The match has to be exact: other case, a missing underscore, a trailing space, a bare prefix
  // or a path in front makes the name unknown. try_call then returns an empty optional, whereas a
  // known command that refuses its arguments returns an error result.
  for (const char* unknown : {"Get_snapshot", "getsnapshot", "get_snapshot ", "", "get",
                              "briselbar_toast_action_", "../get_snapshot"}) {
    EXPECT_FALSE(try_call(unknown).has_value()) << "'" << unknown << "'";
  }
}

// Every argument that a command reads, missing, of the wrong type and null: a rejection that
// names the key and the command, and no file written.
TEST_F(CommandDispatcher, BadArgumentsAreRejectedBeforeAnyBodyRuns) {
  // `key` is the name that the rejection has to mention; `args` is the whole argument object with
  // one thing wrong in it.
  struct Case {
    const char* command;
    const char* key;
    Json args;
  };
  // There is no string here, so a key that takes text gets no fitting value from this list.
  const Json wrong_types[] = {Json(nullptr), Json(42), Json::array(), Json::object(), Json(true)};
  const std::vector<std::pair<const char*, const char*>> required = {
      {"update_settings", "settings"},
      {"request_permission", "kind"},
      {"retry_history_entry", "id"},
      {"history_audio", "id"},
      {"delete_history_entry", "id"},
      {"copy_text", "text"},
      {"open_external", "url"},
      {"scratchpad_save", "notes"},
      {"briselbar_drag", "active"},
      {"briselbar_toast_action", "id"},
      {"briselbar_toast_action", "accept"}};
  std::vector<Case> cases;
  for (const auto& [command, key] : required) {
    // A valid value for each key in the table, so that the key under test is the only thing wrong
    // and the rejection cannot be about another one.
    Json full = {{"settings", Json::object()},
                 {"kind", "microphone"},
                 {"id", 1},
                 {"text", "t"},
                 {"url", "https://a"},
                 {"notes", Json::object()},
                 {"active", true},
                 {"accept", true}};
    // The history commands take their id as text, the toast action as a number.
    if (std::string(command) == "retry_history_entry" || std::string(command) == "history_audio" ||
        std::string(command) == "delete_history_entry") {
      full["id"] = "x";
    }
    Json missing = full;
    missing.erase(key);
    cases.push_back({command, key, missing});
    for (const auto& wrong : wrong_types) {
      // Leaves out the values that the key accepts. For copy_text all five are wrong, which with
      // the missing key makes six cases; for update_settings the object and the array fit, which
      // leaves null, 42 and true, four cases with the missing key.
      const bool fits =
          (wrong.is_boolean() && std::string(key) == "active") ||
          (wrong.is_boolean() && std::string(key) == "accept") ||
          (wrong.is_object() && (std::string(key) == "settings" || std::string(key) == "notes")) ||
          (wrong.is_number() && std::string(command) == "briselbar_toast_action") ||
          // a settings record may also come as the array of its values
          (wrong.is_array() && std::string(key) == "settings");
      if (fits) continue;
      Json args = full;
      args[key] = wrong;
      cases.push_back({command, key, args});
    }
  }
  cases.push_back({"briselbar_language", "code", {{"code", 7}}});
  // Text made of digits is not converted to a number, and a negative or fractional height is
  // refused as well.
  for (const Json& height : {Json(nullptr), Json(-1), Json(1.5), Json("138")}) {
    cases.push_back({"briselbar_panel_height", "height", {{"height", height}}});
  }
  // Both ids are JSON numbers, so checking the type is not enough: an id must also be whole and
  // not negative.
  cases.push_back({"briselbar_toast_action", "id", {{"id", -1}, {"accept", true}}});
  cases.push_back({"briselbar_toast_action", "id", {{"id", 1.5}, {"accept", true}}});
  // A fault deeper in the record is reported under the outer argument, `settings`, not under the
  // field that holds it.
  cases.push_back({"update_settings", "settings", {{"settings", {{"holdKey", "FN"}}}}});
  cases.push_back({"update_settings", "settings", {{"settings", {{"shortcut", 3}}}}});
  // Ten million characters must still give a rejection that names the key and the command; the
  // failure messages below are cut short because of this case.
  cases.push_back({"update_settings",
                   "settings",
                   {{"settings", {{"shortcut", std::string(10'000'000, 'x')}}}}});
  cases.push_back({"scratchpad_save", "notes", {{"notes", {{"notes", "x"}}}}});

  for (const auto& c : cases) {
    const auto answer = call(c.command, c.args);
    if (answer.has_value()) {
      ADD_FAILURE() << c.command << " " << c.args.dump().substr(0, 200);
      continue;
    }
    // The backquotes are part of the search, since a bare "id" would also be found inside a word
    // such as "invalid".
    EXPECT_NE(answer.error().find(std::string("`") + c.key + "`"), std::string::npos)
        << answer.error().substr(0, 300);
    EXPECT_NE(answer.error().find(std::string("`") + c.command + "`"), std::string::npos)
        << answer.error().substr(0, 300);
  }
  // One check after the loop covers all the cases: the folder starts without these files, so a
  // case that wrote one would have left it behind.
  EXPECT_FALSE(file_text("settings.json")) << "no rejected call writes the settings";
  EXPECT_FALSE(file_text("scratchpad.json"));
  EXPECT_TRUE(clipboard.writes == 0);
  EXPECT_TRUE(shell.opened_urls.empty());
}

TEST_F(CommandDispatcher, GetSnapshotAnswersTheWholeSnapshot) {
  const auto snapshot = parsed(call("get_snapshot"));
  EXPECT_EQ(snapshot["platform"], "linux");
  EXPECT_EQ(snapshot["phase"], "idle");
  EXPECT_EQ(snapshot["account"]["signedIn"], false);
  // make_state gave the application the default settings, so the snapshot has to carry exactly
  // those.
  EXPECT_EQ(snapshot["settings"], settings_json(state::default_settings()));
}

}  // namespace
}  // namespace brisel::commands
