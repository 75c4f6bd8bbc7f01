#include "auth/account_access.hpp"

#include "runtime/executor.hpp"
#include "state/account_store.hpp"

namespace brisel::auth {

state::AuthState auth_snapshot(const AccountAccess& access) { return access.auth.copy(); }

std::expected<void, std::string> change_account(
    const AccountAccess& access, const std::function<void(state::AuthState&)>& change) {
  return access.auth.write([&](state::AuthState& auth) {
    change(auth);
    return state::save_secrets(access.secrets_path, auth, access.credentials);
  });
}

runtime::Task<std::expected<void, std::string>> change_account_async(
    const AccountAccess& access, std::function<void(state::AuthState&)> change) {
  auto work = [&access, change = std::move(change)] { return change_account(access, change); };
  auto operation = runtime::run_blocking(access.blocking_pool, std::move(work));
  co_return co_await std::move(operation);
}

std::expected<void, std::string> sign_out(const AccountAccess& access) {
  return change_account(access, [](state::AuthState& auth) { auth = {}; });
}

runtime::Task<void> sign_out_locally(const AccountAccess& access) {
  auto clear = [](state::AuthState& auth) { auth = {}; };
  auto operation = change_account_async(access, clear);
  co_await std::move(operation);
  access.emit_account_changed();
}

}  // namespace brisel::auth
