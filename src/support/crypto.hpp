#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brisel::support {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);
std::string to_hex(std::string_view bytes);
std::string_view digest_bytes(const Sha256Digest& digest);

// Bytes from the system's secure random source. Aborts the program if the source fails,
// since nothing that asks for secure randomness can safely go on without it.
std::string random_bytes(std::size_t count);

}  // namespace brisel::support
