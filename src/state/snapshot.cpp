/*
 * Gathers the state the pages show into one plain struct and writes that struct as JSON. Gathering
 * copies each part out of the shared state in turn, asks the platform for the permissions, and
 * words stored problems in the current UI language. Writing works from the finished struct alone
 * and takes no locks. Because the parts are read one after another, a snapshot is not a single
 * instant of the whole state.
 */
#include "state/snapshot.hpp"

#include "state/i18n.hpp"
#include "state/settings_json.hpp"
#include "state/update_install_error.hpp"
#include "support/build_settings.hpp"
#include "support/json.hpp"

namespace brisel::state {
namespace {

using support::Json;

// Credit is written in its shortest exact form with a fractional part; not finite is null.
Json user_json(const std::optional<UserSummary>& user) {
  // No user is written as null, not as an object with empty members.
  if (!user) {
    return nullptr;
  }
  Json object = Json::object();
  object["userId"] = user->userId;
  object["email"] = support::json_text_or_null(user->email);
  object["userName"] = support::json_text_or_null(user->userName);
  object["phoneNumber"] = support::json_text_or_null(user->phoneNumber);
  object["credit"] = user->credit;
  object["reservedCredit"] = user->reservedCredit;
  object["plan"] = support::json_text_or_null(user->plan);
  return object;
}

Json update_json(const std::optional<SnapshotUpdate>& update) {
  if (!update) {
    return nullptr;
  }
  Json object = Json::object();
  object["version"] = update->version;
  // Missing notes still give the member, with null as its value, so the object keeps the same
  // shape.
  object["notes"] = support::json_text_or_null(update->notes);
  return object;
}

Json install_failure_json(const std::optional<SnapshotInstallFailure>& failure) {
  if (!failure) {
    return nullptr;
  }
  Json object = Json::object();
  object["number"] = failure->number;
  object["text"] = failure->text;
  return object;
}

Json shortcut_errors_json(const std::map<std::string, std::string>& errors) {
  // No errors give an empty object, not null, unlike the optional parts above.
  Json object = Json::object();
  for (const auto& [key, text] : errors) {
    object[key] = text;
  }
  return object;
}

}  // namespace

Snapshot build_snapshot(const AppState& state, platform::Permissions& permissions) {
  Snapshot snapshot;
  const bool signed_in_now = signed_in(state);
  snapshot.account = {signed_in_now, auth_snapshot(state).user};
  // Worded now, in the UI language of the moment, not when the shortcut was registered.
  for (const auto& [key, problem] : state.shortcut_errors.copy()) {
    snapshot.shortcutErrors.emplace(key, shortcut_problem_text(problem));
  }
  // The problem stored under "shortcut" is given twice: in the map and as `shortcutError`. With
  // problems under "shortcut" and one other key, the map holds two texts and `shortcutError`
  // repeats the first key's. Without a "shortcut" entry it stays empty. This has to follow the
  // loop that fills the map.
  if (const auto found = snapshot.shortcutErrors.find("shortcut");
      found != snapshot.shortcutErrors.end()) {
    snapshot.shortcutError = found->second;
  }
  snapshot.settings = state.settings.copy();
  snapshot.permissions = read_permissions(permissions);
  snapshot.phase = current_phase(state);
  snapshot.holdKeyActive = state.hold_key_active.load();
  // The version and notes are copied out inside the callback, so no reference to the pending
  // update outlives it. Whatever else the pending update holds stays out of the snapshot.
  snapshot.update = state.pending_update.with(
      [](const std::optional<PendingUpdate>& pending) -> std::optional<SnapshotUpdate> {
        if (!pending) {
          return std::nullopt;
        }
        return SnapshotUpdate{pending->version, pending->notes};
      });
  // Works on a copy, and the error is worded here, so a later snapshot can show the same failure
  // in another language. The number is passed on unchanged.
  if (const auto failure = state.install_failure.copy()) {
    snapshot.updateFailure = SnapshotInstallFailure{.number = failure->number,
                                                    .text = install_error_text(failure->error)};
  }
  snapshot.version = std::string(support::build_settings.version);
  snapshot.webBaseUrl = std::string(support::build_settings.web_base_url);
  snapshot.systemLanguage = system_ui_language();
  return snapshot;
}

std::string write_snapshot_json(const Snapshot& snapshot) {
  const auto& permissions = snapshot.permissions;
  // The nested objects are built first and moved in below; the order of the assignments to
  // `object` is what follows the order of the struct.
  Json account = Json::object();
  account["signedIn"] = snapshot.account.signedIn;
  account["user"] = user_json(snapshot.account.user);
  Json granted = Json::object();
  granted["microphone"] = permissions.microphone;
  granted["accessibility"] = permissions.accessibility;
  granted["inputMonitoring"] = permissions.inputMonitoring;
  granted["required"] = permissions.required;

  Json object = Json::object();
  object["settings"] = settings_to_json(snapshot.settings);
  object["account"] = std::move(account);
  object["permissions"] = std::move(granted);
  object["phase"] = overlay_phase_name(snapshot.phase);
  object["holdKeyActive"] = snapshot.holdKeyActive;
  // Null when there is no problem under "shortcut", even if `shortcutErrors` has other entries.
  object["shortcutError"] = support::json_text_or_null(snapshot.shortcutError);
  object["shortcutErrors"] = shortcut_errors_json(snapshot.shortcutErrors);
  object["update"] = update_json(snapshot.update);
  object["updateFailure"] = install_failure_json(snapshot.updateFailure);
  object["platform"] = snapshot.platform;
  object["version"] = snapshot.version;
  object["webBaseUrl"] = snapshot.webBaseUrl;
  object["systemLanguage"] = snapshot.systemLanguage;
  return support::write_json_compact(object);
}

SnapshotPermissions read_permissions(platform::Permissions& permissions) {
  SnapshotPermissions read;
  read.microphone = permissions.microphone_permission();
  read.accessibility = permissions.accessibility_granted();
  read.inputMonitoring = permissions.input_monitoring_granted();
  // Fixed, whatever the three answers above are: a permission reported as missing is not one the
  // user must grant here.
  read.required = false;
  return read;
}

OverlayPhase current_phase(const AppState& state) { return state.phase.copy(); }

}  // namespace brisel::state
