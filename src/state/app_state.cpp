#include "state/app_state.hpp"

namespace brisel::state {

AppState::AppState(const AppPaths& paths, Settings loaded_settings, AuthState account,
                   std::shared_ptr<HistoryStore> history_store)
    : settings_path(paths.settings_path),
      secrets_path(paths.secrets_path),
      history_path(paths.history_path),
      audio_dir(paths.audio_dir),
      scratchpad_path(paths.scratchpad_path),
      settings(std::move(loaded_settings)),
      auth(std::move(account)),
      history(std::move(history_store)),
      hold_key(std::make_shared<std::atomic<std::uint8_t>>(0)),
      mouse_button(std::make_shared<std::atomic<std::uint8_t>>(0)) {
  settings.read([&](const Settings& current) {
    hold_key->store(hold_key_code(current.holdKey));
    mouse_button->store(mouse_button_code(current.mouseButton));
  });
}

AuthState auth_snapshot(const AppState& state) { return state.auth.copy(); }

}  // namespace brisel::state
