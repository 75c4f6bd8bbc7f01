/*
 * Converts the dictation enums to their names and back. Two arrays hold the names in the order of
 * the enumerators, so a position is also the enum value, and one search serves both ways back.
 */
#include "state/dictation_kinds.hpp"

#include <array>

namespace brisel::state {
namespace {

constexpr std::array<std::string_view, 5> category_names = {"chat", "email", "document", "code",
                                                            "other"};
constexpr std::array<std::string_view, 3> task_names = {"dictate", "translate", "command"};

// The index found is cast to the enum: "document" is at 2 and gives AppCategory::document.
// Reordering an enum without its array would swap meanings silently. The match is exact, and an
// unknown name gives none.
template <class Enum, std::size_t N>
std::optional<Enum> find_name(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) {
      return static_cast<Enum>(i);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view app_category_name(AppCategory category) {
  return category_names.at(static_cast<std::size_t>(category));
}

std::optional<AppCategory> app_category_from_name(std::string_view name) {
  return find_name<AppCategory>(category_names, name);
}

std::string_view dictation_task_name(DictationTask task) {
  return task_names.at(static_cast<std::size_t>(task));
}

std::optional<DictationTask> dictation_task_from_name(std::string_view name) {
  return find_name<DictationTask>(task_names, name);
}

std::string_view trigger_mode_name(TriggerMode mode) {
  return mode == TriggerMode::hold ? "hold" : "handsFree";
}

}  // namespace brisel::state
