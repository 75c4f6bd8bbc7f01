#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/asio.hpp"
#include "runtime/channel.hpp"

namespace brisel::auth {

// How a token renewal ended, and the token to go on with.
struct RenewalResult {
  // superseded: the stored token was no longer the one to renew (a renewal or a sign-out ended
  // first); nothing was sent.
  enum class Outcome { renewed, expired, failed, superseded };
  Outcome outcome = Outcome::failed;
  // The new token when renewed, the stored one (or none) when superseded, else the old one.
  std::optional<std::string> token;
};

// Makes token renewals single-flight: while one renewal of a token is under way, a second
// caller with the same token waits for it and shares its result instead of sending its own
// (the service would have refused the second use of a token it had just replaced). A caller that
// comes after a renewal has ended finds the token replaced: the gate reads the stored token
// before it starts a renewal, so a replaced token is never renewed.
class RenewalGate {
 public:
  using Renew = std::function<runtime::Task<RenewalResult>()>;
  using StoredToken = std::function<std::optional<std::string>()>;

  runtime::Task<RenewalResult> run(std::string token, StoredToken stored, Renew renew);

  // The process's gate.
  static RenewalGate& shared();

 private:
  struct Flight {
    std::vector<runtime::Sender<RenewalResult>> waiters;
  };
  struct FlightEnd;

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Flight>> flights_;
};

}  // namespace brisel::auth
