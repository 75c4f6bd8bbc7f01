#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/permissions.hpp"
#include "state/app_state.hpp"
#include "state/auth_state.hpp"
#include "state/overlay_phase.hpp"
#include "state/settings.hpp"

namespace brisel::state {

struct SnapshotAccount {
  bool signedIn = false;
  std::optional<UserSummary> user;
};

struct SnapshotPermissions {
  std::string microphone = "notDetermined";
  bool accessibility = false;
  bool inputMonitoring = false;
  bool required = false;  // Linux has no per-application grants to ask for
};

// The version and release notes of the update waiting to be installed.
struct SnapshotUpdate {
  std::string version;
  std::optional<std::string> notes;
};

// The last failed installation of an update, worded in the UI language of the snapshot.
struct SnapshotInstallFailure {
  std::uint64_t number = 0;
  std::string text;
};

// What the pages read of the core in one piece. Members in the order of the JSON.
struct Snapshot {
  Settings settings;
  SnapshotAccount account;
  SnapshotPermissions permissions;
  OverlayPhase phase = OverlayPhase::idle;
  bool holdKeyActive = false;
  std::optional<std::string> shortcutError;
  std::map<std::string, std::string> shortcutErrors;  // ascending by key
  std::optional<SnapshotUpdate> update;
  std::optional<SnapshotInstallFailure> updateFailure;
  std::string platform = "linux";
  std::string version;
  std::string webBaseUrl;
  std::string systemLanguage;
};

// Reads each part under its own lock, one after the other; never fails.
Snapshot build_snapshot(const AppState& state, platform::Permissions& permissions);

// The compact JSON object, members in the order above.
std::string write_snapshot_json(const Snapshot& snapshot);

// The three permissions, asked afresh.
SnapshotPermissions read_permissions(platform::Permissions& permissions);

// The overlay phase last stored.
OverlayPhase current_phase(const AppState& state);

}  // namespace brisel::state
