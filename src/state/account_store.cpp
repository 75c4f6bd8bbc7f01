/*
 * Keeps the account in two places: the user in secrets.json and the token in the credential store.
 * Loading runs read_secrets_file first and then account_from, which merges the record with the
 * store's answer. Saving runs store_token first and then write_secrets_file. A token taken from an
 * older file therefore moves into the credential store at the next save.
 */
#include "state/account_store.hpp"

#include "state/account_json.hpp"
#include "state/store_file.hpp"

namespace brisel::state {
std::optional<Secrets> read_secrets_file(const std::filesystem::path& secrets_path) {
  const auto text = support::read_file(secrets_path);
  if (!text) {
    return std::nullopt;
  }
  auto secrets = read_secrets(*text);
  if (!secrets) {
    return std::nullopt;
  }
  return std::move(*secrets);
}

// A readable file with both members null gives a record that names no account.
bool names_account(const std::optional<Secrets>& secrets) {
  return secrets && (secrets->accessToken || secrets->user);
}

AuthState account_from(
    Secrets secrets,
    const std::expected<std::optional<std::string>, platform::CredentialError>& stored_token) {
  AuthState auth;
  auth.user = std::move(secrets.user);
  // A store that cannot be asked counts as holding no item: the file's token, if any, is used.
  if (stored_token && *stored_token) {
    auth.access_token = **stored_token;
  } else {
    auth.access_token = std::move(secrets.accessToken);
  }
  return auth;
}

AuthState read_account(const std::filesystem::path& secrets_path,
                       platform::CredentialStore& credentials) {
  auto secrets = read_secrets_file(secrets_path);
  // Returns before the credential store is asked, so a start without a readable file never queries
  // it.
  if (!secrets) {
    return {};
  }
  return account_from(std::move(*secrets), credentials.read_token());
}

std::expected<void, SaveError> store_token(const std::filesystem::path& secrets_path,
                                           const std::optional<std::string>& token,
                                           platform::CredentialStore& credentials) {
  // No token means signing out, so the stored item is removed. A failure is reported under the
  // path of secrets.json, although the file was not involved.
  const auto stored = token ? credentials.write_token(*token) : credentials.remove_token();
  if (!stored) {
    return std::unexpected(SaveError{secrets_path, stored.error()});
  }
  return {};
}

std::expected<void, SaveError> write_secrets_file(const std::filesystem::path& secrets_path,
                                                  const AuthState& auth) {
  return write_store_file(secrets_path, write_secrets_json(auth.user), StoreAccess::private_);
}

std::expected<void, SaveError> save_secrets(const std::filesystem::path& secrets_path,
                                            const AuthState& auth,
                                            platform::CredentialStore& credentials) {
  if (auto stored = store_token(secrets_path, auth.access_token, credentials); !stored) {
    return stored;
  }
  return write_secrets_file(secrets_path, auth);
}

}  // namespace brisel::state
