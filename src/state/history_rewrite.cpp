/*
 * Changes single history entries in place: undoes an AI edit, marks a paste, or takes in a new
 * transcription. Each operation finds the entry by id, edits it inside the store, saves the
 * history and returns a copy of the entry as it now stands. Where the text changes, the words are
 * counted again and the "paste last" text follows if the entry is the newest.
 */
#include "state/history_rewrite.hpp"

#include <algorithm>

#include "support/unicode_text.hpp"

namespace brisel::state {

namespace {

std::vector<HistoryEntry>::iterator find_entry(HistoryStore& store, std::string_view id) {
  return std::ranges::find_if(store.entries,
                              [id](const HistoryEntry& entry) { return entry.id == id; });
}

// The newest entry's text is what "paste last" pastes.
void follow_newest(HistoryStore& store, std::vector<HistoryEntry>::iterator entry) {
  // Entries are kept newest first, so only a change to the front one may reach the "paste last"
  // text.
  if (entry == store.entries.begin()) {
    store.last_text = entry->text;
  }
}

bool blank(const std::optional<std::string>& text) {
  return !text || support::trim_white_space(*text).empty();
}

}  // namespace

std::optional<HistoryEntry> revert_entry_text(HistoryStore& store, std::string_view id,
                                              std::string_view unpolished) {
  const auto entry = find_entry(store, id);
  if (entry == store.entries.end()) {
    return std::nullopt;
  }
  entry->text = std::string(support::trim_trailing_white_space(unpolished));
  // Both sides are trimmed for the comparison only: a raw text of "hello " is dropped beside the
  // text "hello".
  if (entry->rawText &&
      support::trim_white_space(*entry->rawText) == support::trim_white_space(entry->text)) {
    entry->rawText.reset();
  }
  entry->polished = false;
  entry->words = count_words(entry->text);
  follow_newest(store, entry);
  write_history_json(store);
  return *entry;
}

std::optional<HistoryEntry> mark_entry_inserted(HistoryStore& store, std::string_view id) {
  const auto entry = find_entry(store, id);
  if (entry == store.entries.end()) {
    return std::nullopt;
  }
  entry->inserted = true;
  write_history_json(store);
  return *entry;
}

std::optional<HistoryEntry> rewrite_retranscribed_entry(HistoryStore& store, std::string_view id,
                                                        const RetranscribedText& result) {
  const auto entry = find_entry(store, id);
  if (entry == store.entries.end()) {
    return std::nullopt;
  }
  // Read before the flag is cleared below, because only an entry that had failed is added to the
  // totals.
  const bool was_failed = entry->failed;
  entry->text = result.text;
  entry->rawText = blank(result.raw_text) ? std::nullopt : result.raw_text;
  entry->polished = result.polished;
  entry->mode = result.mode;
  entry->failed = false;
  entry->error.reset();
  entry->inserted = false;
  entry->words = count_words(entry->text);
  if (was_failed) {
    Totals& totals = store.totals;
    totals.words += entry->words;
    totals.dictations += 1;
    totals.durationMs += entry->durationMs;
    // Zero means that no start is set yet; otherwise the earlier time wins, so 500 becomes 300 for
    // an entry created at 300.
    if (totals.since == 0 || totals.since > entry->createdAt) {
      totals.since = entry->createdAt;
    }
  }
  follow_newest(store, entry);
  write_history_json(store);
  return *entry;
}

}  // namespace brisel::state
