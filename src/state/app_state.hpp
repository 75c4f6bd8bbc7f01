#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "state/app_paths.hpp"
#include "state/auth_state.hpp"
#include "state/history_store_fwd.hpp"
#include "state/locked.hpp"
#include "state/overlay_phase.hpp"
#include "state/pending_update.hpp"
#include "state/settings.hpp"
#include "state/shortcut_problem.hpp"
#include "state/store_notices.hpp"
#include "state/token_read.hpp"
#include "state/update_install_error.hpp"

namespace brisel::state {

// A code shared with a tap thread, which keeps its own handle and reads it on every event
// without taking a lock.
using SharedCode = std::shared_ptr<std::atomic<std::uint8_t>>;

// The history behind one mutex, held for a whole operation on it including its file save.
class HistoryCell {
 public:
  explicit HistoryCell(std::shared_ptr<HistoryStore> store) : store_(std::move(store)) {}

  template <class F>
  decltype(auto) with(F&& body) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(body)(*store_);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<HistoryStore> store_;
};

// The one application state, built by the setup step once the stores are loaded and kept
// until the process ends. Locks are held only for a copy or one change and never nested.
struct AppState {
  AppState(const AppPaths& paths, Settings loaded_settings, AuthState account,
           std::shared_ptr<HistoryStore> history_store,
           std::shared_ptr<StoreNotices> store_notices = std::make_shared<StoreNotices>());

  const std::filesystem::path settings_path;
  const std::filesystem::path secrets_path;
  const std::filesystem::path history_path;
  const std::filesystem::path audio_dir;
  const std::filesystem::path scratchpad_path;

  // Read with `read_settings`; changed only through `write_settings_json` or
  // `change_settings` (settings_store.hpp), which serialise saves with `settings_save`.
  RwLocked<Settings> settings;
  std::mutex settings_save;
  // settings.json holds what the start could not read: it is copied aside before the first save
  // over it. Read and written with `settings_save` held.
  bool keep_settings_before_save = false;

  // Writers hold the write lock across the change and the save of secrets.json.
  RwLocked<AuthState> auth;
  // The stored token's read at start-up; the account operations share it.
  const std::shared_ptr<TokenRead> token_read = std::make_shared<TokenRead>();

  HistoryCell history;

  // Where the stores tell the user what they find: files that could not be read, failing saves.
  const std::shared_ptr<StoreNotices> notices;
  // scratchpad.json holds what a load could not read and could not be moved aside: it is copied
  // aside before the next save over it.
  Locked<bool> keep_scratchpad_before_save{false};

  const SharedCode hold_key;      // the holdKey code (off 0, fn 1 ... ctrlWin 5)
  const SharedCode mouse_button;  // the mouseButton index

  // The last registration problem of each configurable shortcut, keyed by its setting name;
  // worded when shown.
  Locked<std::map<std::string, ShortcutProblem>> shortcut_errors{{}};
  // The overlay phase last set.
  Locked<OverlayPhase> phase{OverlayPhase::idle};
  Locked<std::optional<PendingUpdate>> pending_update{std::nullopt};
  Locked<std::optional<InstallFailure>> install_failure{std::nullopt};
  // Whether the keyboard tap is running.
  std::atomic<bool> hold_key_active{false};
};

// A copy of the account, taken under its read lock.
AuthState auth_snapshot(const AppState& state);

// Whether the user is signed in: a token is held, or the stored one is still being read and
// secrets.json names an account.
bool signed_in(const AppState& state);

}  // namespace brisel::state
