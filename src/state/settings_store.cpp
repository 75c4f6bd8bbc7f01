/*
 * Keeps the settings record in memory in step with the settings file. At start the file becomes a
 * normalised record, and what could not be read is noted for the user and for the first save.
 * Later saves hold `state.settings_save` and share one path: copy the old file aside if needed,
 * write the new one, report the outcome, publish the tap codes, swap the record. A failed copy or
 * write ends that path before anything in memory changes.
 */
#include "state/settings_store.hpp"

#include <mutex>

#include "state/settings_json.hpp"
#include "state/settings_normalize.hpp"
#include "state/store_file.hpp"
#include "state/store_notices.hpp"
#include "support/files.hpp"
#include "support/log.hpp"

namespace brisel::state {
namespace {

// Copies the file aside when it holds what was not read; the caller holds `state.settings_save`.
std::expected<void, SaveError> keep_unread_settings(AppState& state) {
  if (!state.keep_settings_before_save) {
    return {};
  }
  auto kept = copy_store_aside(state.settings_path);
  if (!kept) {
    return std::unexpected(SaveError{state.settings_path, kept.error()});
  }
  // Cleared once the copy is made, so a write that then fails does not cause a second copy at the
  // next save. After a failed copy the flag is still set, and the next save tries again.
  state.keep_settings_before_save = false;
  if (*kept) {
    tell_user(state.notices.get(), SettingsCopyKept{std::move(**kept)});
  }
  return {};
}

// The save itself; the caller holds `state.settings_save`.
std::expected<void, SaveError> save_while_serialised(AppState& state, Settings record) {
  auto stored = keep_unread_settings(state);
  // A failed copy skips the write, but its error is reported and returned just as a write error
  // is.
  if (stored) {
    stored =
        write_store_file(state.settings_path, write_settings_pretty(record), StoreAccess::shared);
  }
  report_save(state.notices.get(), state.settings_path, stored);
  if (!stored) {
    return stored;
  }
  // The tap threads may see the new codes an instant before readers see the new record.
  state.hold_key->store(hold_key_code(record.holdKey));
  state.mouse_button->store(mouse_button_code(record.mouseButton));
  // Last, because both codes above are computed from the record that is moved away here.
  state.settings.replace(std::move(record));
  return {};
}

}  // namespace

Settings read_settings(const AppState& state) { return state.settings.copy(); }

std::expected<void, SaveError> write_settings_json(AppState& state, Settings record) {
  std::lock_guard save(state.settings_save);
  return save_while_serialised(state, std::move(record));
}

std::expected<SettingsChange, SaveError> change_settings(
    AppState& state, const std::function<void(Settings&)>& change) {
  std::lock_guard save(state.settings_save);
  SettingsChange result{read_settings(state), {}};
  result.after = result.before;
  change(result.after);
  // The save consumes its record, so it gets a copy and `result.after` stays whole for the caller.
  if (auto saved = save_while_serialised(state, result.after); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  return result;
}

SettingsAtStart load_settings_at_start(const std::filesystem::path& settings_path,
                                       const runtime::Clock& clock) {
  SettingsAtStart loaded;
  loaded.record = default_settings();
  auto bytes = support::read_file(settings_path);
  std::optional<std::string> problem;
  if (bytes) {
    if (auto read = read_settings_file_by_member(*bytes)) {
      loaded.record = std::move(read->record);
      loaded.unread = std::move(read->unread);
      loaded.keep_before_save = !loaded.unread.empty();
    } else {
      problem = std::move(read.error().message);
    }
  } else {
    std::error_code ignored;
    // A missing file is no problem: the defaults apply without a word. The link check catches a
    // dangling symlink, for which `exists` answers false.
    if (std::filesystem::exists(settings_path, ignored) ||
        std::filesystem::is_symlink(settings_path, ignored)) {
      problem = bytes.error().message();
    }
  }
  for (const auto& unread : loaded.unread) {
    support::log_line("settings: " + unread.member + " uses its default: " + unread.problem);
  }
  if (problem) {
    support::log_line("the settings could not be read and start from the defaults: " + *problem);
    if (auto moved = move_store_aside(settings_path, clock)) {
      loaded.kept_as = std::move(*moved);
    } else {
      loaded.not_kept = moved.error();
      // The unreadable file is still at its path, so the first save has to copy it before writing
      // over it.
      loaded.keep_before_save = true;
    }
  }
  loaded.record = normalize_settings(std::move(loaded.record));
  return loaded;
}

std::optional<StoreNotice> settings_start_notice(const SettingsAtStart& loaded,
                                                 const std::filesystem::path& settings_path) {
  // At most one of the three cases holds: a file that failed as a whole leaves `unread` empty, and
  // it was either moved or not.
  if (loaded.kept_as) {
    return SettingsKeptAside{*loaded.kept_as};
  }
  if (loaded.not_kept) {
    return NotKeptAside{.file = settings_path, .error = *loaded.not_kept};
  }
  if (!loaded.unread.empty()) {
    SettingsUnread unread;
    for (const auto& member : loaded.unread) {
      unread.members.push_back(member.member);
    }
    return unread;
  }
  return std::nullopt;
}

}  // namespace brisel::state
