/*
 * Converts settings records to and from JSON through one constexpr table of members per record
 * type. A table entry pairs a key with a reader and a writer, which call `read_value` and
 * `to_json_value`; those two branch on the C++ type and recurse through nested records and lists.
 * Failures start without a path and gain one step at each level on the way out. A null `Lenience`
 * pointer selects the strict read, where the first failure ends everything; otherwise failures are
 * collected and reading goes on.
 */
#include "state/settings_json.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>

#include "state/settings_names.hpp"

namespace brisel::state {
namespace {

using support::Json;

// Why a value was rejected, and where: `path` is relative to the value being read
// ("overlay.textSize", "snippets[2].id"), empty for the value itself.
struct Failure {
  std::string path;
  std::string problem;
};

// The result of each recursive read: a value, or a failure whose path starts at that value.
template <class T>
using Read = std::expected<T, Failure>;

Failure failure(std::string problem) { return Failure{{}, std::move(problem)}; }

// The failure of a member or element, located under its key or index.
Failure within(std::string_view step, Failure inner) {
  // `step` goes in front of the inner path, so paths grow from the innermost value outwards:
  // "[2].id" under "snippets" becomes "snippets[2].id", and "textSize" under "overlay" becomes
  // "overlay.textSize".
  std::string path(step);
  if (!inner.path.empty()) {
    // An index attaches directly to the key before it; a key needs a dot.
    path += inner.path.front() == '[' ? "" : ".";
    path += inner.path;
  }
  return Failure{std::move(path), std::move(inner.problem)};
}

std::string found(const Json& value) {
  return "found " + std::string(support::json_type_name(value));
}

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// One member of a record: its key, and how its value is read into and written from a record.
// What a lenient read left at its default, each where it is; a strict read has none and fails at
// the first value it cannot read.
struct Lenience {
  // Shared by all levels of one read. Nested reads append to it, and `read_step` uses its size to
  // tell which entries are new.
  std::vector<Failure> skipped;
};

template <class R>
struct Member {
  std::string_view key;
  // Plain function pointers, so that the tables can be constexpr. The `Lenience` pointer is null
  // for a strict read.
  std::expected<void, Failure> (*read)(const Json&, R&, Lenience*);
  Json (*write)(const R&);
};

// The members of each record, in declared order; defined below with the tables.
template <class R>
std::span<const Member<R>> members_of();
// These specialisations are declared ahead of the code that uses them because the definitions need
// the tables, the tables need `member`, and its readers lead back to `read_record`, which calls
// `members_of`.
template <>
std::span<const Member<Settings>> members_of();
template <>
std::span<const Member<OverlaySettings>> members_of();
template <>
std::span<const Member<BriselBarSettings>> members_of();
template <>
std::span<const Member<Styles>> members_of();
template <>
std::span<const Member<Snippet>> members_of();

// Declared early because the lambdas in `member` call both functions, while their definitions
// depend on the record and list functions further down.
template <class T>
Read<T> read_value(const Json& value, Lenience* lenient);
template <class T>
Json to_json_value(const T& value);

// Splits a pointer to member into its record type and field type, so a table line needs to name
// just the field and the key.
template <class>
struct MemberPointer;
template <class R, class T>
struct MemberPointer<T R::*> {
  using record = R;
  using type = T;
};

template <auto Field>
constexpr auto member(std::string_view key) {
  using R = typename MemberPointer<decltype(Field)>::record;
  using T = typename MemberPointer<decltype(Field)>::type;
  // The lambdas capture nothing, since `Field` is a template argument; that is what lets them
  // convert to the function pointers in `Member`.
  return Member<R>{
      key,
      [](const Json& value, R& record, Lenience* lenient) -> std::expected<void, Failure> {
        // The field is assigned after the whole value has been read, so a failed read leaves the
        // record's default in place. Lenient reads depend on this.
        auto read = read_value<T>(value, lenient);
        if (!read) {
          return std::unexpected(std::move(read.error()));
        }
        record.*Field = std::move(*read);
        return {};
      },
      [](const R& record) { return to_json_value(record.*Field); }};
}

// Members in declared order: the order of the file and of the array form.
constexpr Member<Settings> settings_members[] = {
    member<&Settings::holdKey>("holdKey"),
    member<&Settings::shortcut>("shortcut"),
    member<&Settings::languageHints>("languageHints"),
    member<&Settings::dictionary>("dictionary"),
    member<&Settings::voiceCommands>("voiceCommands"),
    member<&Settings::addTrailingSpace>("addTrailingSpace"),
    member<&Settings::restoreClipboard>("restoreClipboard"),
    member<&Settings::playSounds>("playSounds"),
    member<&Settings::launchAtLogin>("launchAtLogin"),
    member<&Settings::inputDevice>("inputDevice"),
    member<&Settings::maxDictationSeconds>("maxDictationSeconds"),
    member<&Settings::cleanup>("cleanup"),
    member<&Settings::styles>("styles"),
    member<&Settings::appContext>("appContext"),
    member<&Settings::snippets>("snippets"),
    member<&Settings::translateTo>("translateTo"),
    member<&Settings::commandMode>("commandMode"),
    member<&Settings::activeLanguage>("activeLanguage"),
    member<&Settings::keepAudio>("keepAudio"),
    member<&Settings::overlay>("overlay"),
    member<&Settings::uiLanguage>("uiLanguage"),
    member<&Settings::briselBar>("briselBar"),
    member<&Settings::handsFreeShortcut>("handsFreeShortcut"),
    member<&Settings::pasteLastShortcut>("pasteLastShortcut"),
    member<&Settings::scratchpadShortcut>("scratchpadShortcut"),
    member<&Settings::cancelShortcut>("cancelShortcut"),
    member<&Settings::mouseButton>("mouseButton"),
    member<&Settings::muteAudio>("muteAudio"),
    member<&Settings::historyRetention>("historyRetention"),
    member<&Settings::autoLearn>("autoLearn"),
    member<&Settings::languagePrompts>("languagePrompts"),
    member<&Settings::dismissedLanguages>("dismissedLanguages"),
};

// `textSize` and `maxLines` accept 0 to 255 here, the range of their type; `normalize_settings`
// narrows them to 11 to 24 and 1 to 8.
constexpr Member<OverlaySettings> overlay_members[] = {
    member<&OverlaySettings::showLiveText>("showLiveText"),
    member<&OverlaySettings::textSize>("textSize"),
    member<&OverlaySettings::maxLines>("maxLines"),
    member<&OverlaySettings::position>("position"),
};

constexpr Member<BriselBarSettings> bar_members[] = {
    member<&BriselBarSettings::enabled>("enabled"),
    member<&BriselBarSettings::position>("position"),
};

constexpr Member<Styles> styles_members[] = {
    member<&Styles::chat>("chat"),         member<&Styles::email>("email"),
    member<&Styles::document>("document"), member<&Styles::code>("code"),
    member<&Styles::other>("other"),
};

// An absent `id` stays empty here; `normalize_settings` gives a new one to a snippet it keeps
// whose id is blank.
constexpr Member<Snippet> snippet_members[] = {
    member<&Snippet::id>("id"),
    member<&Snippet::trigger>("trigger"),
    member<&Snippet::text>("text"),
};

// The tables have static storage, so the returned spans stay valid for the whole run.
template <>
std::span<const Member<Settings>> members_of() {
  return settings_members;
}
template <>
std::span<const Member<OverlaySettings>> members_of() {
  return overlay_members;
}
template <>
std::span<const Member<BriselBarSettings>> members_of() {
  return bar_members;
}
template <>
std::span<const Member<Styles>> members_of() {
  return styles_members;
}
template <>
std::span<const Member<Snippet>> members_of() {
  return snippet_members;
}

// Reads one member or element under `step`: a failure fails a strict read; a lenient one notes
// it and goes on, the value left at its default. What a lenient read of the value itself noted
// is placed under `step` too.
template <class ReadOne>
std::expected<bool, Failure> read_step(std::string_view step, Lenience* lenient, ReadOne read_one) {
  // Entries from this index on were added by `read_one` and still lack `step`. Earlier ones belong
  // to siblings already read and must not be prefixed again.
  const std::size_t before = lenient != nullptr ? lenient->skipped.size() : 0;
  auto read = read_one();
  if (lenient == nullptr) {
    if (!read) {
      return std::unexpected(within(step, std::move(read.error())));
    }
    return true;
  }
  for (auto it = lenient->skipped.begin() + static_cast<std::ptrdiff_t>(before);
       it != lenient->skipped.end(); ++it) {
    *it = within(step, std::move(*it));
  }
  // Added after the loop above, which would otherwise put `step` in front of this failure twice.
  if (!read) {
    lenient->skipped.push_back(within(step, std::move(read.error())));
    return false;
  }
  return true;
}

// A record starts from its defaults (value-initialised records hold them; a snippet's members
// default to the empty text); every member present replaces its default.
template <class R>
Read<R> read_record(const Json& value, Lenience* lenient) {
  const auto members = members_of<R>();
  // An empty object or empty array therefore yields the default record.
  R record{};
  if (value.is_object()) {
    for (const auto& [key, member_value] : value.items()) {
      const auto member = std::find_if(members.begin(), members.end(),
                                       [&](const Member<R>& m) { return m.key == key; });
      if (member == members.end()) {
        continue;  // unknown keys, for example from a later version, are skipped
      }
      auto read =
          read_step(key, lenient, [&] { return member->read(member_value, record, lenient); });
      if (!read) {
        return std::unexpected(std::move(read.error()));
      }
    }
    return record;
  }
  if (value.is_array()) {
    // A shorter array is fine, and the members past its end keep their defaults. A longer one
    // fails even in a lenient read, before any element is looked at; a nested record then keeps
    // its default as a whole.
    if (value.size() > members.size()) {
      return std::unexpected(failure("expected at most " + std::to_string(members.size()) +
                                     " values, found " + std::to_string(value.size())));
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      // The failure is located by the member's key, not its index, so both forms of a record
      // report the same paths.
      auto read = read_step(members[i].key, lenient,
                            [&] { return members[i].read(value[i], record, lenient); });
      if (!read) {
        return std::unexpected(std::move(read.error()));
      }
    }
    return record;
  }
  return std::unexpected(failure("expected an object, " + found(value)));
}

template <class R>
Json record_to_json(const R& record) {
  // Every member is written, including those that still hold their default, and keys are inserted
  // in table order.
  Json object = Json::object();
  for (const auto& member : members_of<R>()) {
    object[std::string(member.key)] = member.write(record);
  }
  return object;
}

template <class E>
Read<E> read_enum(const Json& value) {
  // Also accepted: an object whose only member is the name, with the value null.
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    const auto parsed = enum_from_name<E>(value.begin().key());
    if (!parsed) {
      return std::unexpected(failure("unknown name " + support::json_quote(value.begin().key())));
    }
    return *parsed;
  }
  if (!value.is_string()) {
    return std::unexpected(failure("expected a name, " + found(value)));
  }
  const auto& text = value.get_ref<const std::string&>();
  const auto parsed = enum_from_name<E>(text);
  if (!parsed) {
    return std::unexpected(failure("unknown name " + support::json_quote(text)));
  }
  return *parsed;
}

template <class T>
Read<T> read_unsigned(const Json& value) {
  // Compared in 64 bits before the narrowing cast: for `std::uint8_t` the limit is 255, so 256 is
  // rejected instead of wrapping to 0.
  constexpr std::uint64_t max = std::numeric_limits<T>::max();
  // Integers are reported by value and anything else by type: 300 for a `std::uint8_t` gives
  // "expected an integer from 0 to 255, found 300".
  const auto out_of_range = [&] {
    return std::unexpected(
        failure("expected an integer from 0 to " + std::to_string(max) + ", " +
                (value.is_number_integer() ? "found " + value.dump() : found(value))));
  };
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    return number <= max ? Read<T>(static_cast<T>(number)) : out_of_range();
  }
  // A non-negative integer can also be held as signed, for instance in a JSON value built from an
  // `int`. Negative ones fall through to the failure.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    const auto number = static_cast<std::uint64_t>(value.get<std::int64_t>());
    return number <= max ? Read<T>(static_cast<T>(number)) : out_of_range();
  }
  return out_of_range();
}

// A lenient read leaves out an element it cannot read.
template <class T>
Read<std::vector<T>> read_list(const Json& value, Lenience* lenient) {
  if (!value.is_array()) {
    return std::unexpected(failure("expected an array, " + found(value)));
  }
  std::vector<T> list;
  list.reserve(value.size());
  // Paths use the index in the JSON array. Once an element has been left out, later elements sit
  // at lower positions in `list` than their paths say.
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Stays empty when a lenient read skips the element, which is how the code below knows to
    // leave it out. A snippet with one unreadable member is still an element: it is kept with that
    // member at its default, and the note reads like "snippets[2].text".
    std::optional<T> element;
    auto read =
        read_step("[" + std::to_string(i) + "]", lenient, [&]() -> std::expected<void, Failure> {
          auto one = read_value<T>(value[i], lenient);
          if (!one) {
            return std::unexpected(std::move(one.error()));
          }
          element = std::move(*one);
          return {};
        });
    if (!read) {
      return std::unexpected(std::move(read.error()));
    }
    if (element) {
      list.push_back(std::move(*element));
    }
  }
  return list;
}

template <class T>
Read<T> read_value(const Json& value, Lenience* lenient) {
  // `bool` must be tested before the integral branch, because it is an integral type too and would
  // be read as a number.
  if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) {
      return std::unexpected(failure("expected true or false, " + found(value)));
    }
    return value.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    return read_unsigned<T>(value);
  } else if constexpr (std::is_enum_v<T>) {
    return read_enum<T>(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) {
      return std::unexpected(failure("expected a string, " + found(value)));
    }
    return value.get<std::string>();
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    // Null stands for "none" and is accepted because this type is optional; a plain string rejects
    // it.
    if (value.is_null()) {
      return std::optional<std::string>();
    }
    if (!value.is_string()) {
      return std::unexpected(failure("expected a string or null, " + found(value)));
    }
    return std::optional<std::string>(value.get<std::string>());
  } else if constexpr (IsVector<T>::value) {
    return read_list<typename T::value_type>(value, lenient);
  } else {
    // Any other type is taken to be a record, so a new record type needs its own table and
    // `members_of` specialisation.
    return read_record<T>(value, lenient);
  }
}

template <class T>
Json to_json_value(const T& value) {
  // Tested first for the same reason as in `read_value`: the integral branch would write true as
  // 1.
  if constexpr (std::is_same_v<T, bool>) {
    return Json(value);
  } else if constexpr (std::is_integral_v<T>) {
    return Json(static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_enum_v<T>) {
    // `enum_name` indexes the name list by the value, so the value must be one of the declared
    // enumerators.
    return Json(std::string(enum_name(value)));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Json(value);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    // An empty optional is written as null, not omitted, and `read_value` turns that null back
    // into none.
    return value ? Json(*value) : Json(nullptr);
  } else if constexpr (IsVector<T>::value) {
    // Created as an array up front so that an empty list is written as [] and not as null.
    Json array = Json::array();
    for (const auto& element : value) {
      array.push_back(to_json_value(element));
    }
    return array;
  } else {
    return record_to_json(value);
  }
}

std::string describe(const Failure& failure) {
  // The path is empty when the top-level value itself was rejected, and then the problem stands
  // alone without a colon.
  return failure.path.empty() ? failure.problem : failure.path + ": " + failure.problem;
}

}  // namespace

std::expected<Settings, SettingsReadError> read_settings_file(std::string_view bytes) {
  auto json = support::parse_json(bytes);
  if (!json) {
    return std::unexpected(SettingsReadError{std::move(json.error().message)});
  }
  return read_settings_value(*json);
}

std::expected<SettingsFileRead, SettingsReadError> read_settings_file_by_member(
    std::string_view bytes) {
  auto json = support::parse_json(bytes);
  if (!json) {
    return std::unexpected(SettingsReadError{std::move(json.error().message)});
  }
  Lenience lenient;
  // Fails just when the top-level value is neither an object nor an array, or is an array with too
  // many values. Unreadable members end up in `lenient.skipped` instead.
  auto record = read_record<Settings>(*json, &lenient);
  if (!record) {
    return std::unexpected(SettingsReadError{describe(record.error())});
  }
  SettingsFileRead read{std::move(*record), {}};
  for (auto& skipped : lenient.skipped) {
    read.unread.push_back(UnreadSetting{std::move(skipped.path), std::move(skipped.problem)});
  }
  return read;
}

std::expected<Settings, SettingsReadError> read_settings_value(const support::Json& value) {
  // The null `Lenience` makes every nested read strict, so one bad value rejects the whole record.
  auto record = read_record<Settings>(value, nullptr);
  if (!record) {
    return std::unexpected(SettingsReadError{describe(record.error())});
  }
  return std::move(*record);
}

support::Json settings_to_json(const Settings& record) { return record_to_json(record); }

support::Json overlay_settings_to_json(const OverlaySettings& overlay) {
  return record_to_json(overlay);
}

std::string write_settings_pretty(const Settings& record) {
  return support::write_json_pretty(settings_to_json(record));
}

std::string write_settings_compact(const Settings& record) {
  return support::write_json_compact(settings_to_json(record));
}

std::string write_overlay_settings_json(const OverlaySettings& overlay) {
  return support::write_json_compact(overlay_settings_to_json(overlay));
}

}  // namespace brisel::state
