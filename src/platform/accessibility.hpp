#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace brisel::platform {

// The focused text field of the frontmost application as the accessibility bus shows it.
// Offsets count characters (Unicode scalar values). Every call is blocking and bounded.
class AccessibleField {
 public:
  virtual ~AccessibleField() = default;
  // A password field is never read.
  [[nodiscard]] virtual bool is_password() = 0;
  // The whole text; none when unreadable or longer than max_field_utf16_units.
  virtual std::optional<std::string> text() = 0;
  // The caret's character offset; none when unknown.
  virtual std::optional<std::size_t> caret() = 0;
  // True when both stand for the same element of the same application.
  [[nodiscard]] virtual bool same_element(const AccessibleField& other) const = 0;
};

// Fields are bounded in UTF-16 units, as other platforms' accessibility text is; a character
// outside the Basic Multilingual Plane counts twice.
inline constexpr std::size_t max_field_utf16_units = 200'000;

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // The focused element of the frontmost application when it is a text field; none when
  // nothing is focused or no accessibility bus answers.
  virtual std::unique_ptr<AccessibleField> focused_field() = 0;
};

}  // namespace brisel::platform
