#pragma once

#include <span>

#include "support/embedded_file.hpp"

namespace brisel::state::embedded {

// The locale tables compiled into the program ("en.json", "de.json", ...), sorted by name.
std::span<const support::EmbeddedFile> locale_tables();

}  // namespace brisel::state::embedded
