#include "state/settings_store.hpp"

#include <mutex>

#include "state/settings_json.hpp"
#include "state/settings_normalize.hpp"
#include "state/store_file.hpp"
#include "support/files.hpp"

namespace brisel::state {
namespace {

// The save itself; the caller holds `state.settings_save`.
std::expected<void, SaveError> save_while_serialised(AppState& state, Settings record) {
  const std::string text = write_settings_pretty(record);
  if (auto stored = write_store_file(state.settings_path, text, StoreAccess::shared); !stored) {
    return stored;
  }
  // The tap threads may see the new codes an instant before readers see the new record.
  state.hold_key->store(hold_key_code(record.holdKey));
  state.mouse_button->store(mouse_button_code(record.mouseButton));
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
  if (auto saved = save_while_serialised(state, result.after); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  return result;
}

Settings load_settings_at_start(const std::filesystem::path& settings_path) {
  Settings loaded = default_settings();
  if (auto bytes = support::read_file(settings_path)) {
    if (auto read = read_settings_file(*bytes)) {
      loaded = std::move(*read);
    }
  }
  return normalize_settings(std::move(loaded));
}

}  // namespace brisel::state
