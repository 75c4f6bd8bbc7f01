#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace brisel::devservice::speech {

// Recognises 16-bit mono PCM with pocketsphinx's US English model, restricted to a grammar
// of the given words in any order. Words are lower-case letters and apostrophes that the
// model's dictionary knows. Returns the recognised words in order.
std::expected<std::vector<std::string>, std::string> recognize_words(
    std::span<const std::int16_t> samples, std::uint32_t sample_rate,
    const std::vector<std::string>& words);

}  // namespace brisel::devservice::speech
