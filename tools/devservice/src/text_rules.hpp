#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The deterministic answers of the AI requests (documented in tools/devservice/README.md).
namespace brisel::devservice {

// Clean-up: trims white space, writes every dictionary term found as a whole word (ASCII case
// ignored) in the term's own spelling, capitalises the first letter and ends with a full stop
// unless the text already ends with ".", "!", "?" or "…". Empty text stays empty.
std::string clean_up(std::string_view text, const std::vector<std::string>& terms);

// Command Mode and translation. An instruction of the form "Translate the selected text into
// <name> (language code "<code>"). ..." answers "[<code>] <selection>", and the selection
// unchanged for "en", the language the service hears. Otherwise an
// instruction that mentions "upper case"/"uppercase" upper-cases the selection, "lower
// case"/"lowercase" lower-cases it, and anything else answers the cleaned-up instruction
// followed by the selection in parentheses when there is one.
std::string apply_command(std::string_view instruction,
                          const std::optional<std::string>& selection);

}  // namespace brisel::devservice
