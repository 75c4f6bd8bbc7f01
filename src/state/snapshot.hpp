#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/permissions.hpp"

namespace brisel::state {

struct SnapshotAccount {
  bool signedIn = false;
  std::optional<std::string> user_json;  // the compact user object, when a user is stored
};

struct SnapshotPermissions {
  std::string microphone = "notDetermined";
  bool accessibility = false;
  bool inputMonitoring = false;
  bool required = false;  // Linux has no per-application grants to ask for
};

// What the pages read of the core in one piece. Members already written as JSON by their own
// writers are kept as text: the settings, the user and the pending update.
struct Snapshot {
  std::string settings_json;  // the compact settings object with all its keys
  SnapshotAccount account;
  SnapshotPermissions permissions;
  std::string phase = "idle";
  bool holdKeyActive = false;
  std::optional<std::string> shortcutError;
  std::map<std::string, std::string> shortcutErrors;  // ascending by key
  std::optional<std::string> update_json;             // the compact UpdateInfo object
  std::string platform = "linux";
  std::string version;
  std::string webBaseUrl;
  std::string systemLanguage;
};

// The compact JSON object, members in the order above.
std::string write_snapshot_json(const Snapshot& snapshot);

// The three permissions, asked afresh.
SnapshotPermissions read_permissions(platform::Permissions& permissions);

// The application's version and the web site's base address, fixed by the build.
std::string app_version();
std::string web_base_url();

}  // namespace brisel::state
