#pragma once

#include <string>
#include <string_view>

namespace brisel::auth {

// "&", then "<", then ">" replaced by their entities; nothing else is escaped.
std::string html_escape(std::string_view text);

// The small page the browser shows after the callback, in the given UI language: one centred
// card with the title and the message, no script and no external resources.
std::string render_sign_in_page(std::string_view title, std::string_view message,
                                std::string_view language);

// The complete bytes of one answer on the loopback listener: status line, the four fixed
// header fields, an empty line and the body.
std::string http_response_bytes(int status, std::string_view body);

}  // namespace brisel::auth
