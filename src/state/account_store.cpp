#include "state/account_store.hpp"

#include "state/account_json.hpp"
#include "state/i18n.hpp"
#include "support/files.hpp"

namespace brisel::state {
namespace {

std::string account_save_error(const std::filesystem::path& path, std::string_view error) {
  const std::string file = path.string();
  return t_args("error.save", {{"file", file}, {"error", error}});
}

}  // namespace

AuthState read_account(const std::filesystem::path& secrets_path,
                       platform::CredentialStore& credentials) {
  const auto text = support::read_file(secrets_path);
  if (!text) {
    return {};
  }
  auto secrets = read_secrets(*text);
  if (!secrets) {
    return {};
  }
  AuthState auth;
  auth.user = std::move(secrets->user);
  // A store that cannot be asked counts as holding no item: the file's token, if any, is used.
  if (auto stored = credentials.read_token(); stored && *stored) {
    auth.access_token = std::move(**stored);
  } else {
    auth.access_token = std::move(secrets->accessToken);
  }
  return auth;
}

std::optional<std::string> save_secrets(const std::filesystem::path& secrets_path,
                                        const AuthState& auth,
                                        platform::CredentialStore& credentials) {
  const auto stored = auth.access_token ? credentials.write_token(*auth.access_token)
                                        : credentials.remove_token();
  if (!stored) {
    return account_save_error(secrets_path, stored.error().message);
  }
  auto temporary = secrets_path;
  temporary.replace_extension("json.tmp");
  const auto written = support::write_file_atomically(
      secrets_path, temporary, write_secrets_json(auth.user), support::FileMode::owner_only);
  if (!written) {
    return account_save_error(secrets_path, written.error().error.message);
  }
  return std::nullopt;
}

}  // namespace brisel::state
