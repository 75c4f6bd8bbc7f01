#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace brisel::devservice::speech {

// The parts of a configuration message the service acts on.
struct StreamSettings {
  std::string model;
  std::uint32_t sample_rate = 0;
  // The language to translate into; none when the stream does not translate.
  std::optional<std::string> translation_target;
};

// Checks the first frame of a stream exactly: every member, its type and value, and the
// ascending byte order of the member names at every level. The error describes the first fault.
std::expected<StreamSettings, std::string> check_configuration(std::string_view text);

}  // namespace brisel::devservice::speech
