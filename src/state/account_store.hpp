#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/credential_store.hpp"
#include "state/account_json.hpp"
#include "state/auth_state.hpp"
#include "state/store_file.hpp"

namespace brisel::state {

// Loads the account at start. Never fails: a missing or unreadable secrets.json is the
// signed-out state, whatever the credential store holds. The token comes from the credential
// store, or from an older secrets.json that still carries it. Nothing is written here.
AuthState read_account(const std::filesystem::path& secrets_path,
                       platform::CredentialStore& credentials);

// The two halves of `read_account`, for a start-up that reads the file at once and asks the
// credential store (which may wait for the user to unlock a keyring) later, off its thread.
// The record of secrets.json; none when it is missing or unreadable (signed out, whatever the
// credential store holds).
std::optional<Secrets> read_secrets_file(const std::filesystem::path& secrets_path);
// Whether the record names an account: a user, or a token of an older file.
bool names_account(const std::optional<Secrets>& secrets);
// The account of a readable record and the credential store's answer: the store's token, or the
// file's when the store holds none or cannot be asked.
AuthState account_from(
    Secrets secrets,
    const std::expected<std::optional<std::string>, platform::CredentialError>& stored_token);

// Saves the account: the token into the credential store (or the item removed), then
// secrets.json with "accessToken" null, written atomically with mode 0600. A credential store
// failure leaves the file as it was.
std::expected<void, SaveError> save_secrets(const std::filesystem::path& secrets_path,
                                            const AuthState& auth,
                                            platform::CredentialStore& credentials);

// The two steps of `save_secrets`, for a caller that keeps the credential store (which may wait
// for the user to unlock a keyring) outside its lock: first the token, then the file.
std::expected<void, SaveError> store_token(const std::filesystem::path& secrets_path,
                                           const std::optional<std::string>& token,
                                           platform::CredentialStore& credentials);
std::expected<void, SaveError> write_secrets_file(const std::filesystem::path& secrets_path,
                                                  const AuthState& auth);

}  // namespace brisel::state
