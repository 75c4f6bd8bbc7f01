#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.hpp"
#include "runtime/clock.hpp"

namespace brisel::learn {

struct WatchTimings {
  std::chrono::milliseconds first_look{450};
  std::chrono::milliseconds poll{1'500};
  std::chrono::seconds longest{44};
};

// What one watch reaches. `wait` blocks for the time given, and answers false when it ended
// early because the watch is to end (the program stops); `generation` is the controller's learn
// generation.
struct WatchDeps {
  platform::Accessibility& accessibility;
  const runtime::Clock& clock;
  std::function<bool(std::chrono::milliseconds)> wait;
  std::function<std::uint64_t()> generation;
  // Called once with the words a correction taught, when there are any.
  std::function<void(std::vector<std::string>)> learned;
  WatchTimings timings{};
};

// Every start position of `needle` in `haystack`, overlapping ones included; none for an empty
// or longer needle.
std::vector<std::size_t> find_char_matches(std::u32string_view haystack,
                                           std::u32string_view needle);

// The match whose end lies nearest the caret; the earlier one on a tie.
std::size_t nearest_match(const std::vector<std::size_t>& matches, std::size_t length,
                          std::size_t caret);

// Watches the field that received `inserted` until the user's corrections settle, the focus
// moves or 45 s pass, and reports what they taught. Stops silently as soon as the generation
// is no longer `generation` or a wait ends early. Blocking.
void learn_watcher(const WatchDeps& deps, const std::string& inserted, std::uint64_t generation);

}  // namespace brisel::learn
