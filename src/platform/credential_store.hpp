#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::platform {

struct CredentialError {
  std::string message;
};

// The one secret item that holds the access token. Calls block (they may talk to a daemon, and
// a locked keyring waits for the user to answer its prompt); run them off the main thread and
// the async runtime's workers.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The stored token, or none when no item exists.
  virtual std::expected<std::optional<std::string>, CredentialError> read_token() = 0;

  // Creates the item or replaces its data.
  virtual std::expected<void, CredentialError> write_token(std::string_view token) = 0;

  // Removes the item; that none exists counts as success.
  virtual std::expected<void, CredentialError> remove_token() = 0;

  // For the way out: every call still waiting (for a prompt, for the service) fails now, and
  // every later call fails at once, so that no thread of the program waits on the user.
  virtual void cancel_all() = 0;
};

}  // namespace brisel::platform
