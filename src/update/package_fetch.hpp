#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

namespace brisel::update {

struct Fetched {
  long status = 0;
  std::string body;
};

// Where the updater may fetch from.
struct FetchRules {
  // Plain http to a loopback host: only builds made for the local development service.
  bool allow_loopback_http = false;
  // Certificate authorities to trust instead of the system's; only tests set it.
  std::optional<std::string> ca_file{};
};

// Whether the updater may fetch this address: https, or plain http to a loopback host where
// the rules allow it. The error says why not.
std::expected<void, std::string> check_update_address(const std::string& url,
                                                      const FetchRules& rules);

// One blocking GET of the updater (no service key, no credentials), with this "Accept" value.
// The address must pass `check_update_address`; redirects are followed to https addresses only.
// A body beyond `max_bytes` or cut short fails. The error is the transfer's description. Once
// `stop` is set (the program quits) the transfer ends within a second, failing, and a later one
// fails at once.
std::expected<Fetched, std::string> fetch(const std::string& url, const std::string& accept,
                                          const FetchRules& rules,
                                          std::chrono::milliseconds time_limit,
                                          std::size_t max_bytes, const std::atomic<bool>& stop);

}  // namespace brisel::update
