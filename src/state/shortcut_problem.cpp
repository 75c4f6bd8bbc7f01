/*
 * Words a shortcut problem as a sentence, for the user or for the log. Both forms run through one
 * function, which first words the fault and then sets that text into the sentence naming the
 * shortcut. The fault is kept as an enum value until then, so the language is chosen at each call.
 */
#include "state/shortcut_problem.hpp"

#include "state/i18n.hpp"

namespace brisel::state {

std::string_view shortcut_fault_key(ShortcutFault fault) {
  switch (fault) {
    case ShortcutFault::empty:
      return "error.shortcutEmpty";
    case ShortcutFault::empty_part:
      return "error.shortcutEmptyPart";
    case ShortcutFault::several_keys:
      return "error.shortcutSeveralKeys";
    case ShortcutFault::not_a_key:
      return "error.shortcutNotAKey";
    case ShortcutFault::modifiers_only:
      return "error.shortcutModifiersOnly";
    case ShortcutFault::duplicate:
      return "error.shortcutDuplicate";
    case ShortcutFault::taken:
      return "error.shortcutTaken";
    case ShortcutFault::no_such_key:
      return "error.shortcutNoSuchKey";
    case ShortcutFault::unavailable:
      // Leaves the switch for the return below it, which also answers for a value outside the
      // enum.
      break;
  }
  return "error.shortcutUnavailable";
}

namespace {

std::string words(std::string_view language, const ShortcutProblem& problem, bool isolating) {
  const auto name = [isolating](const std::string& text) {
    return isolating ? isolate(text) : text;
  };
  // For "Ctrl+Hyper" with the part "Hyper", this gives the sentence about "Hyper", which then
  // becomes `error` in the outer one. It is not isolated as a whole, being in the same language as
  // the sentence around it.
  const std::string reason =
      t_args_in(language, shortcut_fault_key(problem.fault), {{"key", name(problem.part)}});
  // The user reads the shortcut in this desktop's key names; the log keeps it as stored.
  const std::string shortcut = isolating ? shortcut_label(problem.shortcut) : problem.shortcut;
  return t_args_in(language, "error.shortcut", {{"shortcut", name(shortcut)}, {"error", reason}});
}

}  // namespace

std::string shortcut_problem_text(const ShortcutProblem& problem) {
  return shortcut_problem_text_in(current_ui_language(), problem);
}

std::string shortcut_problem_text_in(std::string_view language, const ShortcutProblem& problem) {
  return words(language, problem, true);
}

std::string shortcut_problem_log(const ShortcutProblem& problem) {
  return words("en", problem, false);
}

}  // namespace brisel::state
