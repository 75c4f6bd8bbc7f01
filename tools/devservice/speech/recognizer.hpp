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

// Recognises 16-bit mono PCM as free English speech with pocketsphinx's general US English
// language model: any sentence, at the model's modest accuracy. The model is loaded once per
// process and shared, one recognition at a time. Returns the recognised words in order.
std::expected<std::vector<std::string>, std::string> recognize_speech(
    std::span<const std::int16_t> samples, std::uint32_t sample_rate);

// Loads the model of `recognize_speech` for this rate ahead of the first recognition, which
// would otherwise wait seconds for it.
std::expected<void, std::string> prepare_speech_recognition(std::uint32_t sample_rate);

}  // namespace brisel::devservice::speech
