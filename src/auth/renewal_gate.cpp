#include "auth/renewal_gate.hpp"

#include <optional>

namespace brisel::auth {

// Ends the flight however the renewal ends (a result, an exception, a cancellation): waiters get
// the result, or see their channel close and go on with the old token.
struct RenewalGate::FlightEnd {
  RenewalGate& gate;
  std::string token;
  std::optional<RenewalResult> result;

  ~FlightEnd() {
    std::shared_ptr<Flight> flight;
    {
      std::lock_guard lock(gate.mutex_);
      const auto it = gate.flights_.find(token);
      flight = std::move(it->second);
      gate.flights_.erase(it);
    }
    if (result) {
      for (const auto& waiter : flight->waiters) {
        waiter.send(*result);
      }
    }
  }
};

runtime::Task<RenewalResult> RenewalGate::run(std::string token, StoredToken stored, Renew renew) {
  std::optional<runtime::Receiver<RenewalResult>> follower;
  {
    std::lock_guard lock(mutex_);
    if (const auto it = flights_.find(token); it != flights_.end()) {
      auto [sender, receiver] = runtime::make_channel<RenewalResult>();
      it->second->waiters.push_back(std::move(sender));
      follower.emplace(std::move(receiver));
    } else if (auto current = stored(); current != token) {
      // Read under the gate's lock: a renewal that stored its token has left the gate already.
      co_return RenewalResult{RenewalResult::Outcome::superseded, std::move(current)};
    } else {
      flights_.emplace(token, std::make_shared<Flight>());
    }
  }
  if (follower) {
    auto receiving = follower->receive();
    auto shared = co_await std::move(receiving);
    if (shared) {
      co_return std::move(*shared);
    }
    co_return RenewalResult{RenewalResult::Outcome::failed, token};
  }
  FlightEnd end{*this, token, std::nullopt};
  auto renewing = renew();
  end.result = co_await std::move(renewing);
  co_return *end.result;
}

RenewalGate& RenewalGate::shared() {
  static RenewalGate gate;
  return gate;
}

}  // namespace brisel::auth
