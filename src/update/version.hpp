#pragma once

#include <optional>
#include <string_view>

namespace brisel::update {

// Whether the text is a semantic version (MAJOR.MINOR.PATCH, an optional "-" pre-release and
// an optional "+" build part; numbers without leading zeros).
bool is_semantic_version(std::string_view text);

// Semantic version order of two versions: negative, zero or positive. The build part is
// ignored. None when either is not a semantic version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace brisel::update
