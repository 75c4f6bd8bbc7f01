/*
 * Converts the scratchpad between JSON text and `Notes`, and enforces its limits. Reading goes
 * from text to a JSON value to notes, and the first member of a wrong type ends it with an error,
 * so no partly read list comes back. Reading checks types only; blank ids, excess notes and a
 * dangling activeId pass until normalize_notes deals with them. Saving normalises again, so the
 * limits hold in the file whatever the caller passes.
 */
#include "state/scratchpad.hpp"

#include <algorithm>

#include "state/store_file.hpp"
#include "support/files.hpp"
#include "support/unicode_text.hpp"

namespace brisel::state {
namespace {

using support::Json;
using Error = std::unexpected<std::string>;

Error type_error(std::string_view key, std::string_view expected, const Json& value) {
  return Error(support::json_member_error(key, expected, value));
}

// Unknown members are skipped and absent ones keep their defaults: `{}` reads as a note with an
// empty id, which normalize_notes drops later.
std::expected<Note, std::string> read_note(const Json& value) {
  if (!value.is_object()) {
    return Error("a note must be an object, not " + std::string(support::json_type_name(value)));
  }
  Note note;
  for (const auto& [key, member] : value.items()) {
    if (key == "id" || key == "text") {
      if (!member.is_string()) {
        return type_error(key, "a string", member);
      }
      (key == "id" ? note.id : note.text) = member.get<std::string>();
    } else if (key == "updatedAt") {
      // Negative numbers and fractions are refused here, so -1 cannot wrap round to a huge
      // unsigned time.
      if (!member.is_number_unsigned()) {
        return type_error(key, "a non-negative integer", member);
      }
      note.updatedAt = member.get<std::uint64_t>();
    }
  }
  return note;
}

Json note_json(const Note& note) {
  Json object = Json::object();
  object["id"] = note.id;
  object["text"] = note.text;
  object["updatedAt"] = note.updatedAt;
  return object;
}

Json notes_json(const Notes& notes) {
  Json list = Json::array();
  for (const auto& note : notes.notes) {
    list.push_back(note_json(note));
  }
  Json root = Json::object();
  root["notes"] = std::move(list);
  // Without an active note the member is written as null rather than left out; read_notes_value
  // accepts both.
  root["activeId"] = notes.activeId ? Json(*notes.activeId) : Json(nullptr);
  return root;
}

}  // namespace

std::expected<Notes, std::string> read_notes_value(const Json& value) {
  if (!value.is_object()) {
    return Error("the notes must be an object, not " + std::string(support::json_type_name(value)));
  }
  Notes notes;
  for (const auto& [key, member] : value.items()) {
    if (key == "notes") {
      if (!member.is_array()) {
        return type_error(key, "an array", member);
      }
      for (const Json& element : member) {
        auto note = read_note(element);
        if (!note) {
          return Error(std::move(note.error()));
        }
        notes.notes.push_back(std::move(*note));
      }
    } else if (key == "activeId") {
      if (member.is_null()) {
        notes.activeId.reset();
      } else if (member.is_string()) {
        notes.activeId = member.get<std::string>();
      } else {
        return type_error(key, "a string or null", member);
      }
    }
  }
  return notes;
}

std::expected<Notes, std::string> read_notes_file(std::string_view text) {
  auto document = support::parse_json(text);
  if (!document) {
    return Error(std::move(document.error().message));
  }
  return read_notes_value(*document);
}

Notes normalize_notes(Notes notes) {
  // Blank ids go before the count is cut, so they take no places: of 52 notes with two blank ids,
  // all 50 others stay.
  std::erase_if(notes.notes, [](const Note& note) { return support::is_blank(note.id); });
  if (notes.notes.size() > max_notes) {
    notes.notes.resize(max_notes);
  }
  for (auto& note : notes.notes) {
    // The limit counts characters but resize takes bytes, so the byte length of the permitted
    // prefix is used. A text within the limit keeps its size.
    note.text.resize(support::first_characters(note.text, max_note_characters).size());
  }
  if (notes.notes.empty()) {
    // This runs after the cuts because they can remove the active note: if the 51st was active,
    // the first becomes active.
    notes.activeId.reset();
  } else if (!notes.activeId || std::ranges::none_of(notes.notes, [&](const Note& note) {
               return note.id == *notes.activeId;
             })) {
    notes.activeId = notes.notes.front().id;
  }
  return notes;
}

std::string write_notes_compact(const Notes& notes) {
  return support::write_json_compact(notes_json(notes));
}

std::string write_notes_pretty(const Notes& notes) {
  return support::write_json_pretty(notes_json(notes));
}

std::expected<void, SaveError> save_notes(const std::filesystem::path& path, Notes notes) {
  return write_store_file(path, write_notes_pretty(normalize_notes(std::move(notes))),
                          StoreAccess::private_);
}

}  // namespace brisel::state
