#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::state {

// The kind of application that receives dictated text.
enum class AppCategory : std::uint8_t { chat, email, document, code, other };

// The receiving application: its name and its category.
struct AppContext {
  std::string name;
  AppCategory category = AppCategory::other;
  bool operator==(const AppContext&) const = default;
};

// What a dictation does with the speech.
enum class DictationTask : std::uint8_t { dictate, translate, command };

// How a dictation was started: held key, or started and ended by a press each.
enum class TriggerMode : std::uint8_t { hold, handsFree };

std::string_view app_category_name(AppCategory category);
std::optional<AppCategory> app_category_from_name(std::string_view name);
std::string_view dictation_task_name(DictationTask task);
std::optional<DictationTask> dictation_task_from_name(std::string_view name);
std::string_view trigger_mode_name(TriggerMode mode);

}  // namespace brisel::state
