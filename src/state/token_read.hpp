#pragma once

#include <mutex>
#include <vector>

#include "runtime/asio.hpp"
#include "runtime/channel.hpp"

namespace brisel::state {

// The read of the stored token from the credential store at start-up. It runs off the main
// thread, since a locked keyring holds it up while it asks the user to unlock. Until it ends,
// the account counts as signed in when secrets.json names one, and whatever needs the token
// itself, or changes the account, waits for it. A read never begun counts as ended.
class TokenRead {
 public:
  // Marks the read as under way; `account_named`: secrets.json names an account (a user, or a
  // token an older file still carries). Called before anything can wait for the read.
  void begin(bool account_named);
  // Ends the read: every waiting task goes on, on its own executor.
  void end();

  [[nodiscard]] bool pending() const;
  // Whether the account counts as signed in although memory holds no token yet: the read is
  // under way and secrets.json names an account.
  [[nodiscard]] bool assumes_signed_in() const;

  // Resumes once the read has ended; at once when it has.
  runtime::Task<void> wait();

 private:
  mutable std::mutex mutex_;
  bool pending_ = false;
  bool account_named_ = false;
  std::vector<runtime::Sender<bool>> waiters_;
};

}  // namespace brisel::state
