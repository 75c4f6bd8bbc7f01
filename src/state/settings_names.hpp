#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "state/settings.hpp"

namespace brisel::state {

// The serialised names of the settings enumerations, in declared order: a value's index is its
// place in the list. settings.json, the pages' JSON and the snapshot all use these names.
template <class E>
struct EnumNames;

template <>
struct EnumNames<HoldKey> {
  static constexpr std::array<std::string_view, 6> names{
      "fn", "rightOption", "rightCommand", "rightControl", "ctrlWin", "off"};
};

template <>
struct EnumNames<CleanupLevel> {
  static constexpr std::array<std::string_view, 4> names{"off", "light", "medium", "high"};
};

template <>
struct EnumNames<Tone> {
  static constexpr std::array<std::string_view, 3> names{"casual", "neutral", "formal"};
};

template <>
struct EnumNames<HistoryRetention> {
  static constexpr std::array<std::string_view, 3> names{"forever", "day", "never"};
};

template <>
struct EnumNames<MouseButton> {
  static constexpr std::array<std::string_view, 4> names{"off", "middle", "back", "forward"};
};

template <>
struct EnumNames<OverlayPosition> {
  static constexpr std::array<std::string_view, 6> names{
      "topLeft", "topCenter", "topRight", "bottomLeft", "bottomCenter", "bottomRight"};
};

template <>
struct EnumNames<BarPosition> {
  static constexpr std::array<std::string_view, 3> names{"left", "center", "right"};
};

template <class E>
constexpr std::span<const std::string_view> enum_names() {
  return EnumNames<E>::names;
}

template <class E>
constexpr std::string_view enum_name(E value) {
  return EnumNames<E>::names[static_cast<std::size_t>(value)];
}

// The value whose name is exactly `name` (case-sensitive), or none.
template <class E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
  const auto& names = EnumNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      return static_cast<E>(i);
    }
  }
  return std::nullopt;
}

}  // namespace brisel::state
