/*
 * Keeps sign-in requests in a queue ordered by time of issue, dropping expired ones at the start
 * of each call.
 */
#include "pending.hpp"

#include <algorithm>

#include "tokens.hpp"

namespace brisel::devservice::signin {

std::string PendingSignIns::issue(SignInRequest request, Clock::time_point now) {
  // Expired entries go first, so they cannot cost a live page its place when the queue is full.
  forget_expired(now);
  if (entries_.size() >= kCapacity) entries_.pop_front();
  std::string nonce = random_base64url(24);
  entries_.push_back(Entry{nonce, std::move(request), now});
  return nonce;
}

std::optional<SignInRequest> PendingSignIns::take(const std::string& nonce, Clock::time_point now) {
  forget_expired(now);
  const auto found =
      std::ranges::find_if(entries_, [&](const Entry& entry) { return entry.nonce == nonce; });
  if (found == entries_.end()) return std::nullopt;
  SignInRequest request = std::move(found->request);
  entries_.erase(found);
  return request;
}

// Stops at the first live entry, which suffices because the oldest is in front.
void PendingSignIns::forget_expired(Clock::time_point now) {
  while (!entries_.empty() && now - entries_.front().issued >= kLifetime) entries_.pop_front();
}

}  // namespace brisel::devservice::signin
