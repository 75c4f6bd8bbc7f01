#pragma once

#include <memory>

#include "platform/credential_store.hpp"

namespace brisel::platform::linux_desktop {

// The access token as one item of the Secret Service (gnome-keyring, KWallet's service ...)
// through libsecret, in the default collection, found by the program's own schema
// "com.parlwise.brisel.AccessToken". There is no fallback: when no Secret Service answers,
// every call fails and the token is never written anywhere else.
//
// Each call runs libsecret's asynchronous form on a main context of the calling thread's own
// and waits there, so that cancel_all can end the wait at once: libsecret's own blocking calls
// wait for a prompt to complete even once cancelled, and a service whose prompt never
// completes would hold the caller for good.
class SecretServiceStore final : public CredentialStore {
 public:
  SecretServiceStore();
  ~SecretServiceStore() override;
  SecretServiceStore(const SecretServiceStore&) = delete;
  SecretServiceStore& operator=(const SecretServiceStore&) = delete;

  std::expected<std::optional<std::string>, CredentialError> read_token() override;
  std::expected<void, CredentialError> write_token(std::string_view token) override;
  std::expected<void, CredentialError> remove_token() override;
  // Also dismisses a prompt the service shows for a call in progress.
  void cancel_all() override;

 private:
  // The calls in progress, each waiting on a context of its own, and their cancellation.
  class Calls;
  std::unique_ptr<Calls> calls_;
};

}  // namespace brisel::platform::linux_desktop
