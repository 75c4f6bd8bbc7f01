#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <string>

namespace brisel::update {

struct Fetched {
  long status = 0;
  std::string body;
};

// One blocking GET of the updater (no service key, no credentials), with this "Accept" value.
// Redirects are followed; a body beyond `max_bytes` or cut short fails. The error is the
// transfer's description. Once `stop` is set (the program quits) the transfer ends within a
// second, failing, and a later one fails at once.
std::expected<Fetched, std::string> fetch(const std::string& url, const std::string& accept,
                                          std::chrono::milliseconds time_limit,
                                          std::size_t max_bytes, const std::atomic<bool>& stop);

}  // namespace brisel::update
