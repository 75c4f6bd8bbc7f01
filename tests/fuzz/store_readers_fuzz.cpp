// Fuzz target of the readers of the stores the user may edit: settings.json (and the same
// reader for the settings the pages send), history.json and scratchpad.json. The first byte
// picks the reader; none of them may crash, hang or leak on any input, and what each reads must
// write back and read again the same. The settings are read both strictly and member by member,
// as the start reads them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "state/history_json.hpp"
#include "state/scratchpad.hpp"
#include "state/settings_json.hpp"
#include "state/settings_normalize.hpp"

namespace {

using namespace brisel;

void check(bool holds) {
  if (!holds) {
    __builtin_trap();
  }
}

// What reads writes back and reads again the same.
void check_round_trip(const state::Settings& read) {
  const state::Settings normalized = state::normalize_settings(read);
  const auto again = state::read_settings_file(state::write_settings_pretty(normalized));
  check(again && *again == normalized);
  check(state::normalize_settings(normalized) == normalized);
}

// The start's reading member by member agrees with the strict reading where that reads, and
// what it keeps of any other file is a record that writes back the same too.
void read_settings(std::string_view text) {
  const auto read = state::read_settings_file(text);
  const auto by_member = state::read_settings_file_by_member(text);
  if (read) {
    check(by_member && by_member->unread.empty() && by_member->record == *read);
    check_round_trip(*read);
  }
  if (by_member) {
    check(read.has_value() == by_member->unread.empty());
    check_round_trip(by_member->record);
  }
}

void read_history(std::string_view text) {
  const auto read = state::read_history_file(text);
  if (!read) {
    return;
  }
  const auto again =
      state::read_history_file(state::write_history_file_json(read->entries, read->totals));
  check(again && again->entries == read->entries && again->totals == read->totals);
}

void read_notes(std::string_view text) {
  const auto read = state::read_notes_file(text);
  if (!read) {
    return;
  }
  const state::Notes normalized = state::normalize_notes(*read);
  const auto again = state::read_notes_file(state::write_notes_pretty(normalized));
  check(again && *again == normalized);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      read_settings(text);
      break;
    case 1:
      read_history(text);
      break;
    default:
      read_notes(text);
      break;
  }
  return 0;
}
