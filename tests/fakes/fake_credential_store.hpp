/*
 * Replaces the system's credential store with one token in memory. Code under test uses the
 * overridden operations, while a test prepares and checks the same state through the remaining
 * methods.
 */
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/credential_store.hpp"

namespace brisel::test {

// An in-memory credential store that can be told to fail.
class FakeCredentialStore final : public platform::CredentialStore {
 public:
  std::expected<std::optional<std::string>, platform::CredentialError> read_token() override;
  std::expected<void, platform::CredentialError> write_token(std::string_view token) override;
  std::expected<void, platform::CredentialError> remove_token() override;
  // Does nothing, as each operation finishes within its own call and leaves nothing pending.
  void cancel_all() override {}

  void set_token(std::optional<std::string> token);
  [[nodiscard]] std::optional<std::string> token() const;
  void set_failing(bool failing);
  // Successful writes and removals together; failed ones are not counted.
  [[nodiscard]] int writes() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> token_;
  bool failing_ = false;
  int writes_ = 0;
};

}  // namespace brisel::test
