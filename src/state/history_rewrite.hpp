#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "state/dictation_kinds.hpp"
#include "state/history.hpp"

namespace brisel::state {

// Puts the words as spoken back into an entry whose AI edit was undone: the text without its
// trailing white space, polished off, the raw text dropped when it now says the same, and the
// word count and (for the newest entry) the text of "paste last" brought along. Saves
// history.json. Called with the history lock held; none when no entry has this id.
std::optional<HistoryEntry> revert_entry_text(HistoryStore& store, std::string_view id,
                                              std::string_view unpolished);

// Marks the entry of a dictation as inserted once its text went in: a dictation is recorded
// before its paste, as not inserted, so that a crash in the paste keeps it. Saves history.json.
// Called with the history lock held; none when no entry has this id.
std::optional<HistoryEntry> mark_entry_inserted(HistoryStore& store, std::string_view id);

// The outcome of transcribing an entry's recording again.
struct RetranscribedText {
  std::string text;
  std::optional<std::string> raw_text;
  bool polished = false;
  DictationTask mode = DictationTask::dictate;
};

// Rewrites the first entry with this id with a new transcription: a failed entry becomes a
// finished one and joins the totals; id, times, application and recording stay. Saves
// history.json. Called with the history lock held; none when no entry has this id.
std::optional<HistoryEntry> rewrite_retranscribed_entry(HistoryStore& store, std::string_view id,
                                                        const RetranscribedText& result);

}  // namespace brisel::state
