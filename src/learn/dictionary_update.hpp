#pragma once

#include <expected>
#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "state/store_file.hpp"

namespace brisel::learn {

// Appends the words that the dictionary does not hold yet (ignoring ASCII case) and saves the
// settings normalised. Answers the words added, none when all were known, or the save error.
std::expected<std::vector<std::string>, state::SaveError> add_learned_words(
    state::AppState& state, const std::vector<std::string>& words);

// "Added “a”, “b” to your dictionary" in the current language.
std::string learned_toast_text(const std::vector<std::string>& words);

}  // namespace brisel::learn
