#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace brisel::devservice::signin {

// What the program asked for when it opened the sign-in page.
struct SignInRequest {
  std::string port;
  std::string state;
  std::string challenge;
};

// The sign-in pages shown and not yet confirmed, each under a random one-time nonce that the
// page's form carries back. Only a confirmation naming a nonce issued here, within its life,
// signs in; each nonce is taken once.
class PendingSignIns {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes kLifetime{10};
  static constexpr std::size_t kCapacity = 64;

  // A fresh nonce for `request`. Beyond the capacity the oldest page stops working.
  std::string issue(SignInRequest request, Clock::time_point now);
  // The request of a nonce issued here, unexpired and not taken before; it is forgotten.
  std::optional<SignInRequest> take(const std::string& nonce, Clock::time_point now);

 private:
  struct Entry {
    std::string nonce;
    SignInRequest request;
    Clock::time_point issued;
  };
  void forget_expired(Clock::time_point now);

  std::deque<Entry> entries_;  // oldest first
};

}  // namespace brisel::devservice::signin
