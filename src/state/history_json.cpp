/*
 * Converts the history between its JSON text and the entry and totals structures. Reading is all
 * or nothing: a wrong type, an unknown category or a missing required member stops it, and the
 * error text travels up through the readers to the caller. Members with unknown names are skipped.
 * Writing builds an object for each entry with one shared function, so events, lists and the file
 * have the same form; only the file is written indented.
 */
#include "state/history_json.hpp"

#include <functional>

namespace brisel::state {
namespace {

using support::Json;
using Error = std::unexpected<std::string>;

// Returns the bare unexpected value, which converts to the result of a reader whatever type that
// reader yields.
Error member_error(std::string_view key, std::string_view expected, const Json& value) {
  return Error(support::json_member_error(key, expected, value));
}

// The type is checked before get, which would convert a number of another kind without complaint:
// -1 would become a huge count. So -3, 2.0 and "7" are all refused.
std::expected<std::uint64_t, std::string> read_count(std::string_view key, const Json& value) {
  if (!value.is_number_unsigned()) {
    return member_error(key, "a non-negative integer", value);
  }
  return value.get<std::uint64_t>();
}

std::expected<bool, std::string> read_flag(std::string_view key, const Json& value) {
  if (!value.is_boolean()) {
    return member_error(key, "a boolean", value);
  }
  return value.get<bool>();
}

std::expected<std::string, std::string> read_text(std::string_view key, const Json& value) {
  if (!value.is_string()) {
    return member_error(key, "a string", value);
  }
  return value.get<std::string>();
}

// A text that may be null; null means absent.
std::expected<std::optional<std::string>, std::string> read_optional_text(std::string_view key,
                                                                          const Json& value) {
  if (value.is_null()) {
    return std::nullopt;
  }
  return read_text(key, value);
}

// Assigns a read result to a field, or reports its error.
template <class T, class Field>
std::optional<std::string> assign(std::expected<T, std::string> result, Field& field) {
  // The result has the opposite sense of the one passed in: none means success, a text is the
  // error. On an error the field keeps its value.
  if (!result) {
    return std::move(result.error());
  }
  field = std::move(*result);
  return std::nullopt;
}

// Returns none for success, including for a key it does not know. The key decides both the target
// field and the accepted type, so a new member needs a branch here as well as a line in
// history_entry_json.
std::optional<std::string> read_entry_member(HistoryEntry& entry, const std::string& key,
                                             const Json& value) {
  if (key == "id") {
    return assign(read_text(key, value), entry.id);
  }
  if (key == "text") {
    return assign(read_text(key, value), entry.text);
  }
  if (key == "createdAt") {
    return assign(read_count(key, value), entry.createdAt);
  }
  if (key == "durationMs") {
    return assign(read_count(key, value), entry.durationMs);
  }
  if (key == "words") {
    return assign(read_count(key, value), entry.words);
  }
  if (key == "inserted") {
    return assign(read_flag(key, value), entry.inserted);
  }
  if (key == "rawText") {
    return assign(read_optional_text(key, value), entry.rawText);
  }
  if (key == "app") {
    return assign(read_optional_text(key, value), entry.app);
  }
  if (key == "error") {
    return assign(read_optional_text(key, value), entry.error);
  }
  if (key == "appCategory") {
    // Null is accepted here and means no category, whereas a null "mode" is an error.
    if (value.is_null()) {
      entry.appCategory.reset();
      return std::nullopt;
    }
    // get is reached only for a string. The number 3 therefore ends in the same message as the
    // unknown name "sheet" does.
    const auto category =
        value.is_string() ? app_category_from_name(value.get<std::string>()) : std::nullopt;
    if (!category) {
      return "\"appCategory\" must be chat, email, document, code, other or null";
    }
    entry.appCategory = category;
    return std::nullopt;
  }
  if (key == "mode") {
    const auto mode =
        value.is_string() ? dictation_task_from_name(value.get<std::string>()) : std::nullopt;
    if (!mode) {
      return "\"mode\" must be dictate, translate or command";
    }
    entry.mode = *mode;
    return std::nullopt;
  }
  if (key == "polished") {
    return assign(read_flag(key, value), entry.polished);
  }
  if (key == "failed") {
    return assign(read_flag(key, value), entry.failed);
  }
  if (key == "hasAudio") {
    return assign(read_flag(key, value), entry.hasAudio);
  }
  return std::nullopt;  // other members are skipped
}

// The first bad entry fails the whole list. Entries read before it are left in the vector, which
// read_history_file then discards with its file object.
std::optional<std::string> read_entries(const Json& value, std::vector<HistoryEntry>& entries) {
  if (!value.is_array()) {
    return member_error("entries", "an array", value).error();
  }
  entries.reserve(value.size());
  for (const Json& element : value) {
    auto entry = read_history_entry(element);
    if (!entry) {
      return std::move(entry.error());
    }
    entries.push_back(std::move(*entry));
  }
  return std::nullopt;
}

// An absent value leaves the member out instead of writing null; reading it back gives none again,
// as the field keeps its default.
void put_optional(Json& object, const char* key, const std::optional<std::string>& value) {
  if (value) {
    object[key] = *value;
  }
}

}  // namespace

std::expected<HistoryEntry, std::string> read_history_entry(const Json& value) {
  if (!value.is_object()) {
    return Error("a history entry must be an object, not " +
                 std::string(support::json_type_name(value)));
  }
  // Checked apart from the loop below, which sees only the members that are there. The others may
  // be missing and keep their defaults: an entry without "inserted" counts as inserted, and one
  // without "mode" is a dictate entry.
  for (const char* required : {"id", "text", "createdAt", "durationMs", "words"}) {
    if (!value.contains(required)) {
      std::string text = "a history entry lacks \"";
      text += required;
      text += '"';
      return Error(std::move(text));
    }
  }
  HistoryEntry entry;
  for (const auto& [key, member] : value.items()) {
    if (auto error = read_entry_member(entry, key, member)) {
      return Error(std::move(*error));
    }
  }
  return entry;
}

std::expected<Totals, std::string> read_totals(const Json& value) {
  if (!value.is_object()) {
    return member_error("totals", "an object", value);
  }
  Totals totals;
  // Each key is paired with a pointer to the field it fills, so one loop reads all four. A count
  // that is missing stays 0, while one of the wrong type fails the totals.
  const std::pair<const char*, std::uint64_t*> fields[] = {{"words", &totals.words},
                                                           {"dictations", &totals.dictations},
                                                           {"durationMs", &totals.durationMs},
                                                           {"since", &totals.since}};
  for (const auto& [key, field] : fields) {
    if (const auto found = value.find(key); found != value.end()) {
      if (auto error = assign(read_count(key, *found), *field)) {
        return Error(std::move(*error));
      }
    }
  }
  return totals;
}

// "entries" is required but "totals" is not. Without it all totals stay 0, and load_history then
// counts them anew from the entries; totals that are there but malformed fail the whole file.
std::expected<HistoryFile, std::string> read_history_file(std::string_view text) {
  auto document = support::parse_json(text);
  if (!document) {
    return Error(std::move(document.error().message));
  }
  if (!document->is_object()) {
    return Error("the history must be an object, not " +
                 std::string(support::json_type_name(*document)));
  }
  const auto entries = document->find("entries");
  if (entries == document->end()) {
    return Error("the history lacks \"entries\"");
  }
  HistoryFile file;
  if (auto error = read_entries(*entries, file.entries)) {
    return Error(std::move(*error));
  }
  if (const auto totals = document->find("totals"); totals != document->end()) {
    auto read = read_totals(*totals);
    if (!read) {
      return Error(std::move(read.error()));
    }
    file.totals = *read;
  }
  return file;
}

// The five members that read_history_entry requires are written unconditionally, even when empty
// or 0, so an entry written here can be read again.
Json history_entry_json(const HistoryEntry& entry) {
  Json object = Json::object();
  object["id"] = entry.id;
  object["text"] = entry.text;
  object["createdAt"] = entry.createdAt;
  object["durationMs"] = entry.durationMs;
  object["words"] = entry.words;
  object["inserted"] = entry.inserted;
  put_optional(object, "rawText", entry.rawText);
  put_optional(object, "app", entry.app);
  // Stored by name and not by number, so a saved file does not depend on the order of the
  // enumerators. The same goes for the mode below.
  if (entry.appCategory) {
    object["appCategory"] = app_category_name(*entry.appCategory);
  }
  object["mode"] = dictation_task_name(entry.mode);
  object["polished"] = entry.polished;
  object["failed"] = entry.failed;
  put_optional(object, "error", entry.error);
  object["hasAudio"] = entry.hasAudio;
  return object;
}

std::string write_history_entry_json(const HistoryEntry& entry) {
  return support::write_json_compact(history_entry_json(entry));
}

std::string write_history_list_json(std::span<const HistoryEntry> entries) {
  // Created as an array because a default value would be null: no entries must give [] and not
  // null.
  Json list = Json::array();
  for (const auto& entry : entries) {
    list.push_back(history_entry_json(entry));
  }
  return support::write_json_compact(list);
}

namespace {

// Returns the object and not its text, so that it can stand alone or be placed inside the file's
// root.
Json totals_json(const Totals& totals) {
  Json object = Json::object();
  object["words"] = totals.words;
  object["dictations"] = totals.dictations;
  object["durationMs"] = totals.durationMs;
  object["since"] = totals.since;
  return object;
}

}  // namespace

std::string write_totals_json(const Totals& totals) {
  return support::write_json_compact(totals_json(totals));
}

// The counterpart of read_history_file. It takes the entries as a view and leaves them in the
// store.
std::string write_history_file_json(std::span<const HistoryEntry> entries, const Totals& totals) {
  Json root = Json::object();
  // Must be an array even when there are no entries, since the reader refuses a null "entries" and
  // an emptied history could not be loaded again.
  Json list = Json::array();
  for (const auto& entry : entries) {
    list.push_back(history_entry_json(entry));
  }
  root["entries"] = std::move(list);
  root["totals"] = totals_json(totals);
  return support::write_json_pretty(root);
}

}  // namespace brisel::state
