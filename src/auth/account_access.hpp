#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "backend/http_client.hpp"
#include "platform/credential_store.hpp"
#include "runtime/asio.hpp"
#include "runtime/clock.hpp"
#include "state/account_json.hpp"
#include "state/auth_state.hpp"
#include "state/locked.hpp"
#include "state/token_read.hpp"
#include "support/shared_ref.hpp"

namespace brisel::auth {

class RenewalGate;

// What the account operations need of the application: the account behind its read-write lock
// (AppState's `auth`), where it is saved (AppState's `secrets_path`), the events, and the
// service. The start-up wiring builds one from AppState. The account's tasks run detached (the
// stored token's read, the start-up refresh, a usage report), so the account and the credential
// store are shared with them; the client, the renewal gate and the clock are the process's, and
// the blocking pool is the runtime's that runs those tasks.
struct AccountAccess {
  support::SharedRef<state::RwLocked<state::AuthState>> auth;
  std::filesystem::path secrets_path;
  support::SharedRef<platform::CredentialStore> credentials;
  std::function<void()> emit_account_changed;  // "brisel://account"; failures are its own
  backend::HttpClient& client;
  std::string api_base_url;
  // Saves hold the write lock while they talk to the credential store; they run here so that
  // no runtime worker waits for them.
  runtime::asio::thread_pool& blocking_pool;
  RenewalGate& renewals;  // one per process: refreshes never renew the same token twice at once
  const runtime::Clock& clock;  // wall time for the token's expiry
  // Serialises the saves, so that the credential store is written outside the account's lock
  // and two changes still reach it, the file and memory in one order. Copies share it.
  std::shared_ptr<std::mutex> save_order = std::make_shared<std::mutex>();
  // The stored token's read at start-up (AppState's): the asynchronous operations below that
  // use the token or change the account wait for it, so the read never overwrites a change.
  std::shared_ptr<state::TokenRead> token_read = std::make_shared<state::TokenRead>();
};

// A copy of the account taken under the read lock.
state::AuthState auth_snapshot(const AccountAccess& access);

// Changes the account and saves it: the token goes to the credential store first, without the
// account's lock (a locked keyring may hold that call up while the user answers its prompt, and
// readers must not wait for it), then memory and secrets.json change together under the write
// lock. Saves run one at a time. Blocks; fails with the save error text, the change kept in
// memory (a credential store failure leaves the file as it was). Emits nothing. It does not wait
// for the stored token's read at start-up: the program's tasks use the asynchronous forms.
std::expected<void, std::string> change_account(
    const AccountAccess& access, const std::function<void(state::AuthState&)>& change);

// The same for a change that may decide to change nothing (it returns false): then nothing is
// saved. Answers whether the account changed.
std::expected<bool, std::string> change_account_if(
    const AccountAccess& access, const std::function<bool(state::AuthState&)>& change);

// `change_account` on the blocking pool, for tasks of the async runtime, once the stored
// token's read has ended.
runtime::Task<std::expected<void, std::string>> change_account_async(
    const AccountAccess& access, std::function<void(state::AuthState&)> change);

// `change_account_if` on the blocking pool, once the stored token's read has ended.
runtime::Task<std::expected<bool, std::string>> change_account_if_async(
    const AccountAccess& access, std::function<bool(state::AuthState&)> change);

// The access token held, once the stored token's read has ended; none when signed out.
runtime::Task<std::optional<std::string>> current_token(const AccountAccess& access);

// Reads the stored token from the credential store on the blocking pool and puts the account of
// `secrets` (secrets.json as read at start) in memory, then ends the read and emits
// "brisel://account". The read was begun before anything could wait for it.
runtime::Task<void> load_stored_token(support::SharedRef<const AccountAccess> access,
                                      state::Secrets secrets);

// Clears the token and the user and saves. Emits nothing; callers emit "brisel://account".
std::expected<void, std::string> sign_out(const AccountAccess& access);
// The same on the blocking pool, once the stored token's read has ended.
runtime::Task<std::expected<void, std::string>> sign_out_async(const AccountAccess& access);

// After the service refused `refused_token` (401): signs out on the blocking pool (a failed save
// is ignored) and emits "brisel://account", but only while that token is still the stored one.
// A newer token stored meanwhile (a renewal that ended first) is kept.
runtime::Task<void> sign_out_locally(const AccountAccess& access, std::string refused_token);

}  // namespace brisel::auth
