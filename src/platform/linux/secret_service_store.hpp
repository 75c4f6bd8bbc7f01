#pragma once

#include "platform/credential_store.hpp"

namespace brisel::platform::linux_desktop {

// The access token as one item of the Secret Service (gnome-keyring, KWallet's service ...)
// through libsecret, in the default collection, found by the program's own schema
// "com.parlwise.brisel.AccessToken". There is no fallback: when no Secret Service answers,
// every call fails and the token is never written anywhere else.
class SecretServiceStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, CredentialError> read_token() override;
  std::expected<void, CredentialError> write_token(std::string_view token) override;
  std::expected<void, CredentialError> remove_token() override;
};

}  // namespace brisel::platform::linux_desktop
