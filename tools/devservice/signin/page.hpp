#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace brisel::devservice::signin {

// "&", "<", ">" and the double quote as character references, for text and attribute values.
std::string html_escape(std::string_view text);

// The page the browser opens: who will be signed in (the service's user) and one button whose
// form posts the program's state and the page's nonce back to /desktop-auth.
std::string confirm_page(const nlohmann::ordered_json& user, std::string_view state,
                         std::string_view nonce);

// A page that says what went wrong and what to do instead.
std::string problem_page(std::string_view title, std::string_view message);

}  // namespace brisel::devservice::signin
