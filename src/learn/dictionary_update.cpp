/*
 * Stores learned words in the settings' dictionary and builds the message that reports them.
 */
#include "learn/dictionary_update.hpp"

#include <algorithm>

#include "state/i18n.hpp"
#include "state/settings_normalize.hpp"
#include "state/settings_store.hpp"

namespace brisel::learn {

std::expected<std::vector<std::string>, state::SaveError> add_learned_words(
    state::AppState& state, const std::vector<std::string>& words) {
  // Nothing new means no settings change, and so no save.
  if (state::drop_known_words(words, state::read_settings(state).dictionary).empty()) {
    return std::vector<std::string>{};
  }
  std::vector<std::string> added;
  auto saved = state::change_settings(state, [&](state::Settings& settings) {
    // Filtered again inside the change, since the dictionary may have changed after the check
    // above; the result replaces the list rather than extending it.
    added = state::drop_known_words(words, settings.dictionary);
    settings.dictionary.insert(settings.dictionary.end(), added.begin(), added.end());
    settings = state::normalize_settings(std::move(settings));
    // A full dictionary keeps its older words: only what stayed was added.
    std::erase_if(added, [&](const std::string& word) {
      // The comparison is exact, so a word that normalising altered is not reported either.
      return std::ranges::find(settings.dictionary, word) == settings.dictionary.end();
    });
  });
  if (!saved) {
    return std::unexpected(std::move(saved.error()));
  }
  return added;
}

std::string learned_toast_text(const std::vector<std::string>& words) {
  std::string quoted;
  for (const auto& word : words) {
    // The quotation marks make the text non-empty after the first word, so this test places the
    // commas correctly.
    if (!quoted.empty()) quoted += ", ";
    quoted += "\u201C" + word + "\u201D";
  }
  return state::t_args("toast.learned", {{"words", quoted}});
}

}  // namespace brisel::learn
