/*
 * Builds the application state from the loaded stores and answers questions about the account from
 * it. The constructor takes the five paths over and fills the two shared codes from the settings,
 * so a tap thread that gets its handle later finds the user's choice there.
 */
#include "state/app_state.hpp"

namespace brisel::state {

AppState::AppState(const AppPaths& paths, Settings loaded_settings, AuthState account,
                   std::shared_ptr<HistoryStore> history_store,
                   std::shared_ptr<StoreNotices> store_notices)
    : settings_path(paths.settings_path),
      secrets_path(paths.secrets_path),
      history_path(paths.history_path),
      audio_dir(paths.audio_dir),
      scratchpad_path(paths.scratchpad_path),
      settings(std::move(loaded_settings)),
      auth(std::move(account)),
      history(std::move(history_store)),
      notices(std::move(store_notices)),
      hold_key(std::make_shared<std::atomic<std::uint8_t>>(0)),
      mouse_button(std::make_shared<std::atomic<std::uint8_t>>(0)) {
  // Reads the member, since the parameter was moved from in the list above. Until these two stores
  // both codes are 0.
  settings.read([&](const Settings& current) {
    hold_key->store(hold_key_code(current.holdKey));
    mouse_button->store(mouse_button_code(current.mouseButton));
  });
}

AuthState auth_snapshot(const AppState& state) { return state.auth.copy(); }

bool signed_in(const AppState& state) {
  // The read's end comes after its token is in memory, so asking in this order never misses both.
  return state.token_read->assumes_signed_in() ||
         state.auth.read([](const AuthState& auth) { return auth.access_token.has_value(); });
}

}  // namespace brisel::state
