#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

// Small helpers for reading records out of JSON objects with messages that name the record and
// the field, such as "invalid type for `credit` in struct UserSummary: expected a number, found
// null". Shared by the account record and the service answers that carry a user.
namespace brisel::state::fields {

inline std::string invalid_type(std::string_view record, std::string_view key,
                                std::string_view expected, const support::Json& found) {
  return "invalid type for `" + std::string(key) + "` in struct " + std::string(record) +
         ": expected " + std::string(expected) + ", found " +
         std::string(support::json_type_name(found));
}

inline std::string not_an_object(std::string_view record, const support::Json& found) {
  return "invalid type: expected struct " + std::string(record) + ", found " +
         std::string(support::json_type_name(found));
}

inline std::string missing_field(std::string_view record, std::string_view key) {
  return "missing field `" + std::string(key) + "` in struct " + std::string(record);
}

// The member `key` of an object, or none when it is absent.
inline const support::Json* member(const support::Json& object, std::string_view key) {
  const auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

}  // namespace brisel::state::fields
