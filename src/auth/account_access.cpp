#include "auth/account_access.hpp"

#include "runtime/executor.hpp"
#include "state/account_store.hpp"
#include "state/store_file.hpp"

namespace brisel::auth {

state::AuthState auth_snapshot(const AccountAccess& access) { return access.auth->copy(); }

std::expected<bool, std::string> change_account_if(
    const AccountAccess& access, const std::function<bool(state::AuthState&)>& change) {
  std::lock_guard saving(*access.save_order);
  // No other save runs now, so the copy stays the current account until the commit below.
  state::AuthState next = access.auth->copy();
  if (!change(next)) {
    return false;
  }
  auto stored = state::store_token(access.secrets_path, next.access_token, *access.credentials);
  return access.auth->write([&](state::AuthState& auth) -> std::expected<bool, std::string> {
    auth = std::move(next);
    if (!stored) {
      return std::unexpected(state::save_error_text(stored.error()));
    }
    if (auto written = state::write_secrets_file(access.secrets_path, auth); !written) {
      return std::unexpected(state::save_error_text(written.error()));
    }
    return true;
  });
}

std::expected<void, std::string> change_account(
    const AccountAccess& access, const std::function<void(state::AuthState&)>& change) {
  auto changed = change_account_if(access, [&](state::AuthState& auth) {
    change(auth);
    return true;
  });
  if (!changed) {
    return std::unexpected(std::move(changed.error()));
  }
  return {};
}

namespace {

// Plain functions hand the blocking work to the pool: the lambdas stay out of the coroutines.
runtime::Task<std::expected<void, std::string>> change_on_pool(
    const AccountAccess& access, std::function<void(state::AuthState&)> change) {
  return runtime::run_blocking(access.blocking_pool, [&access, change = std::move(change)] {
    return change_account(access, change);
  });
}

runtime::Task<std::expected<bool, std::string>> change_if_on_pool(
    const AccountAccess& access, std::function<bool(state::AuthState&)> change) {
  return runtime::run_blocking(access.blocking_pool, [&access, change = std::move(change)] {
    return change_account_if(access, change);
  });
}

runtime::Task<std::expected<std::optional<std::string>, platform::CredentialError>> read_on_pool(
    const AccountAccess& access) {
  return runtime::run_blocking(access.blocking_pool, [credentials = access.credentials] {
    return credentials->read_token();
  });
}

void clear_account(state::AuthState& auth) { auth = {}; }

// Clears the account while it still holds the refused token.
std::function<bool(state::AuthState&)> clear_if_holding(std::string refused) {
  return [refused = std::move(refused)](state::AuthState& auth) {
    if (auth.access_token != refused) {
      return false;
    }
    auth = {};
    return true;
  };
}

}  // namespace

runtime::Task<std::expected<void, std::string>> change_account_async(
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
    const AccountAccess& access, std::function<void(state::AuthState&)> change) {
  co_await access.token_read->wait();
  auto operation = change_on_pool(access, std::move(change));
  co_return co_await std::move(operation);
}

runtime::Task<std::expected<bool, std::string>> change_account_if_async(
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
    const AccountAccess& access, std::function<bool(state::AuthState&)> change) {
  co_await access.token_read->wait();
  auto operation = change_if_on_pool(access, std::move(change));
  co_return co_await std::move(operation);
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<std::optional<std::string>> current_token(const AccountAccess& access) {
  co_await access.token_read->wait();
  co_return auth_snapshot(access).access_token;
}

runtime::Task<void> load_stored_token(support::SharedRef<const AccountAccess> access,
                                      state::Secrets secrets) {
  auto reading = read_on_pool(*access);
  const auto stored = co_await std::move(reading);
  // Every change of the account waits for this read, so memory still holds what start-up put
  // there: the file's account without a token.
  access->auth->replace(state::account_from(std::move(secrets), stored));
  access->token_read->end();
  access->emit_account_changed();
}

std::expected<void, std::string> sign_out(const AccountAccess& access) {
  return change_account(access, &clear_account);
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<std::expected<void, std::string>> sign_out_async(const AccountAccess& access) {
  auto signing_out = change_account_async(access, &clear_account);
  co_return co_await std::move(signing_out);
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<void> sign_out_locally(const AccountAccess& access, std::string refused_token) {
  auto operation = change_account_if_async(access, clear_if_holding(std::move(refused_token)));
  const auto changed = co_await std::move(operation);
  // A failed save still changed memory: the account is signed out all the same.
  if (!changed || *changed) {
    access.emit_account_changed();
  }
}

}  // namespace brisel::auth
