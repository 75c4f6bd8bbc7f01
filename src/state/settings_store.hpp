#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/clock.hpp"
#include "state/app_state.hpp"
#include "state/settings.hpp"
#include "state/settings_json.hpp"
#include "state/store_file.hpp"
#include "state/store_notice.hpp"
#include "support/files.hpp"

namespace brisel::state {

// How the shared settings record is read and saved.
//
// Readers take a copy under the read lock and never wait for a file write. Saves are
// serialised by `AppState::settings_save`, held across the file write, the publication of the
// tap codes and the swap of the record, so the file, the cells and the record always come from
// the same save, and two saves never interleave. The write lock is taken only for the swap.
//
// A caller that changes some keys of the current record uses `change_settings`: its copy is
// taken under the save lock, so no change saved by another caller in between is lost. A caller
// that saves a whole record of its own (the pages' update_settings) may use
// `write_settings_json` directly; the last such save wins, as the pages send whole records.

// A complete copy of the current record.
Settings read_settings(const AppState& state);

// Saves the record to settings.json and makes it the current one, publishing the hold-key
// and mouse-button codes first. Normalises nothing and emits nothing: callers do both. On
// failure answers the save error, and the record, the cells and the file stay as they were. A
// file that holds what was not read at start is first copied aside (see
// AppState::keep_settings_before_save); the save does not go ahead when that fails. Each outcome
// goes to the state's store notices.
std::expected<void, SaveError> write_settings_json(AppState& state, Settings record);

struct SettingsChange {
  Settings before;
  Settings after;
};

// Read-modify-write under the save lock: `change` edits a copy of the current record (and
// normalises it when the caller wants that), which is then saved as `write_settings_json`
// does. Answers the record before and after the change, or the save error. `change` runs
// with the save lock held, so it must not save settings itself.
std::expected<SettingsChange, SaveError> change_settings(
    AppState& state, const std::function<void(Settings&)>& change);

// What the start made of settings.json.
struct SettingsAtStart {
  Settings record;                    // normalised
  std::vector<UnreadSetting> unread;  // members left at their defaults
  // A file that could not be read at all, moved aside; or why it could not be.
  std::optional<std::filesystem::path> kept_as;
  std::optional<support::IoError> not_kept;
  // The file holds what was not read: it is copied aside before the first save over it.
  bool keep_before_save = false;
};

// The record in force at start: settings.json read member by member and normalised, a member
// that cannot be read left at its default; the defaults, normalised, when the file is missing or
// cannot be read at all. Such a file is moved aside under a kept-aside name (store_file.hpp);
// nothing is ever written.
SettingsAtStart load_settings_at_start(const std::filesystem::path& settings_path,
                                       const runtime::Clock& clock = runtime::system_clock());

// What the user is told of the start's reading; none when the file read whole or was missing.
std::optional<StoreNotice> settings_start_notice(const SettingsAtStart& loaded,
                                                 const std::filesystem::path& settings_path);

}  // namespace brisel::state
