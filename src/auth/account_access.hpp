#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "backend/http_client.hpp"
#include "platform/credential_store.hpp"
#include "runtime/asio.hpp"
#include "runtime/clock.hpp"
#include "state/auth_state.hpp"
#include "state/locked.hpp"

namespace brisel::auth {

class RenewalGate;

// What the account operations need of the application: the account behind its read-write lock
// (AppState's `auth`), where it is saved (AppState's `secrets_path`), the events, and the
// service. The start-up wiring builds one from AppState.
struct AccountAccess {
  state::RwLocked<state::AuthState>& auth;
  std::filesystem::path secrets_path;
  platform::CredentialStore& credentials;
  std::function<void()> emit_account_changed;  // "brisel://account"; failures are its own
  backend::HttpClient& client;
  std::string api_base_url;
  // Saves hold the write lock while they talk to the credential store; they run here so that
  // no runtime worker waits for them.
  runtime::asio::thread_pool& blocking_pool;
  RenewalGate& renewals;  // one per process: refreshes never renew the same token twice at once
  const runtime::Clock& clock;  // wall time for the token's expiry
};

// A copy of the account taken under the read lock.
state::AuthState auth_snapshot(const AccountAccess& access);

// Changes the account under the write lock and saves it before the lock is released. Blocks
// (credential store, file); fails with the save error text, the change kept in memory. Emits
// nothing.
std::expected<void, std::string> change_account(
    const AccountAccess& access, const std::function<void(state::AuthState&)>& change);

// The same on the blocking pool, for tasks of the async runtime.
runtime::Task<std::expected<void, std::string>> change_account_async(
    const AccountAccess& access, std::function<void(state::AuthState&)> change);

// Clears the token and the user and saves. Emits nothing; callers emit "brisel://account".
std::expected<void, std::string> sign_out(const AccountAccess& access);

// Signs out on the blocking pool (result ignored) and emits "brisel://account".
runtime::Task<void> sign_out_locally(const AccountAccess& access);

}  // namespace brisel::auth
