#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "state/history.hpp"
#include "support/json.hpp"

namespace brisel::state {

// Decoders of history.json. Any error makes the whole file unusable; the text says why.
std::expected<HistoryFile, std::string> read_history_file(std::string_view text);
std::expected<HistoryEntry, std::string> read_history_entry(const support::Json& value);
std::expected<Totals, std::string> read_totals(const support::Json& value);

// The entry as a JSON object; absent optional members are left out.
support::Json history_entry_json(const HistoryEntry& entry);

// The compact entry object: event payloads and the elements of the history list.
std::string write_history_entry_json(const HistoryEntry& entry);

// The compact array of entries, in stored order.
std::string write_history_list_json(std::span<const HistoryEntry> entries);

// The compact totals object.
std::string write_totals_json(const Totals& totals);

// The pretty text of history.json.
std::string write_history_file_json(std::span<const HistoryEntry> entries, const Totals& totals);

}  // namespace brisel::state
