#include "platform/linux/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace brisel::platform::linux_desktop {
namespace {

const SecretSchema* token_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.parlwise.brisel.AccessToken";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

constexpr const char* kAccount = "access-token";
constexpr const char* kLabel = "Parlwise Brisel sign-in";

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

struct SecretDeleter {
  void operator()(gchar* secret) const { secret_password_free(secret); }
};

CredentialError to_error(ErrorPtr error) {
  return CredentialError{error && error->message != nullptr ? error->message
                                                            : "the Secret Service failed"};
}

}  // namespace

std::expected<std::optional<std::string>, CredentialError> SecretServiceStore::read_token() {
  GError* raw_error = nullptr;
  std::unique_ptr<gchar, SecretDeleter> secret(secret_password_lookup_sync(
      token_schema(), nullptr, &raw_error, "account", kAccount, nullptr));
  ErrorPtr error(raw_error);
  if (error) {
    return std::unexpected(to_error(std::move(error)));
  }
  if (!secret) {
    return std::nullopt;
  }
  return std::string(secret.get());
}

std::expected<void, CredentialError> SecretServiceStore::write_token(std::string_view token) {
  const std::string text(token);
  GError* raw_error = nullptr;
  const gboolean stored =
      secret_password_store_sync(token_schema(), SECRET_COLLECTION_DEFAULT, kLabel, text.c_str(),
                                 nullptr, &raw_error, "account", kAccount, nullptr);
  ErrorPtr error(raw_error);
  if (!stored || error) {
    return std::unexpected(to_error(std::move(error)));
  }
  return {};
}

std::expected<void, CredentialError> SecretServiceStore::remove_token() {
  GError* raw_error = nullptr;
  // FALSE without an error means there was nothing to remove.
  secret_password_clear_sync(token_schema(), nullptr, &raw_error, "account", kAccount, nullptr);
  ErrorPtr error(raw_error);
  if (error) {
    return std::unexpected(to_error(std::move(error)));
  }
  return {};
}

}  // namespace brisel::platform::linux_desktop
