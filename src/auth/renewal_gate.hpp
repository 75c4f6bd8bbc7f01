#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/asio.hpp"
#include "runtime/channel.hpp"

namespace brisel::auth {

// How a token renewal ended, and the token to go on with.
struct RenewalResult {
  enum class Outcome { renewed, expired, failed };
  Outcome outcome = Outcome::failed;
  std::string token;  // the new token when renewed, else the old one
};

// Makes token renewals single-flight: while one renewal of a token is under way, a second
// caller with the same token waits for it and shares its result instead of sending its own
// (the service would have refused the second use of a token it had just replaced).
class RenewalGate {
 public:
  using Renew = std::function<runtime::Task<RenewalResult>()>;

  runtime::Task<RenewalResult> run(std::string token, Renew renew);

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
