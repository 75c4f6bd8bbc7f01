/*
 * Holds a single optional token behind a mutex. The store's own operations first check the failing
 * flag and, when it is set, return an error without touching the token or the write count. The
 * test's accessors skip that check, so a token can be prepared or inspected even while the store
 * fails.
 */
#include "fakes/fake_credential_store.hpp"

namespace brisel::test {

namespace {
// The message D-Bus gives when no program provides the secret service.
platform::CredentialError unavailable() {
  return {"The name org.freedesktop.secrets was not provided by any .service files"};
}
}  // namespace

std::expected<std::optional<std::string>, platform::CredentialError>
FakeCredentialStore::read_token() {
  std::lock_guard lock(mutex_);
  if (failing_) {
    return std::unexpected(unavailable());
  }
  return token_;
}

std::expected<void, platform::CredentialError> FakeCredentialStore::write_token(
    std::string_view token) {
  std::lock_guard lock(mutex_);
  if (failing_) {
    return std::unexpected(unavailable());
  }
  token_ = std::string(token);
  ++writes_;
  return {};
}

std::expected<void, platform::CredentialError> FakeCredentialStore::remove_token() {
  std::lock_guard lock(mutex_);
  if (failing_) {
    return std::unexpected(unavailable());
  }
  token_.reset();
  // A removal counts as a write, even when no token was stored.
  ++writes_;
  return {};
}

void FakeCredentialStore::set_token(std::optional<std::string> token) {
  // Leaves the write count alone, so `writes` reflects only what the code under test did.
  std::lock_guard lock(mutex_);
  token_ = std::move(token);
}

std::optional<std::string> FakeCredentialStore::token() const {
  std::lock_guard lock(mutex_);
  return token_;
}

void FakeCredentialStore::set_failing(bool failing) {
  std::lock_guard lock(mutex_);
  failing_ = failing;
}

int FakeCredentialStore::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace brisel::test
