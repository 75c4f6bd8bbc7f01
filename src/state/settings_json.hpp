#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "state/settings.hpp"
#include "support/json.hpp"

namespace brisel::state {

struct SettingsReadError {
  std::string message;  // names the member and the problem, e.g. `holdKey: unknown name "FN"`
};

// Reads settings.json: exactly one JSON value, surrounded by nothing but JSON white space,
// read by the rules of `read_settings_value`.
std::expected<Settings, SettingsReadError> read_settings_file(std::string_view bytes);

// A member of settings.json that could not be read: where it is ("playSounds",
// "snippets[2].text") and why.
struct UnreadSetting {
  std::string member;
  std::string problem;
};

struct SettingsFileRead {
  Settings record;
  std::vector<UnreadSetting> unread;  // in the order of the file
};

// Reads settings.json as `read_settings_file` does, except that a member it cannot read keeps its
// default and a list element it cannot read is left out; every other member is read. Fails as
// `read_settings_file` does for a file that is not one JSON object (or array of values) with
// nothing after it: invalid JSON, a member given twice, trailing text.
std::expected<SettingsFileRead, SettingsReadError> read_settings_file_by_member(
    std::string_view bytes);

// Reads a settings record leniently but strictly typed: unknown keys are skipped, absent keys
// take their defaults, and any value of the wrong type, null where no optional text is, an
// unknown enumeration name or an integer out of its type's range rejects the whole record.
// A record may also be given as an array of its values in member order. Bounds are left to
// `normalize_settings`.
std::expected<Settings, SettingsReadError> read_settings_value(const support::Json& value);

// The record as JSON with all members in declared order: the pretty form of this is
// settings.json, the compact form the pages' settings object.
support::Json settings_to_json(const Settings& record);
support::Json overlay_settings_to_json(const OverlaySettings& overlay);

// settings.json as written: two-space indentation, no final newline.
std::string write_settings_pretty(const Settings& record);

// The compact settings object, and the overlay member alone in the same form.
std::string write_settings_compact(const Settings& record);
std::string write_overlay_settings_json(const OverlaySettings& overlay);

}  // namespace brisel::state
