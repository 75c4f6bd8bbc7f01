/*
 * Builds a complete HTML document from a title, a message and a language, and wraps a body in the
 * bytes of an HTTP response. The two steps are independent of each other: a rendered page can be
 * handed on as the body. Both are plain string building and share no state.
 */
#include "auth/sign_in_page.hpp"

#include "state/i18n.hpp"

namespace brisel::auth {
namespace {

// Also closes the head element, so it must be appended after the title and before the body.
constexpr std::string_view kStyle =
    "<style>body{margin:0;font-family:-apple-system,BlinkMacSystemFont,\"Segoe UI\",sans-serif;"
    "background:#f8fafc;color:#0f172a;display:flex;align-items:center;justify-content:center;"
    "height:100vh}\n"
    "main{background:#fff;border:1px solid #e2e8f0;border-radius:24px;padding:40px 48px;"
    "text-align:center;box-shadow:0 10px 30px rgba(15,23,42,.06)}\n"
    "h1{font-size:20px;margin:0 0 8px}\n"
    "p{color:#475569;margin:0}</style></head>";

std::string_view reason_of(int status) {
  if (status == 200) return "OK";
  if (status == 400) return "Bad Request";
  return "Not Found";
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  // A single pass keeps the "&" of an inserted entity from being escaped again: "a<b" becomes
  // "a&lt;b", not "a&amp;lt;b".
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string render_sign_in_page(std::string_view title, std::string_view message,
                                std::string_view language) {
  const std::string safe_title = html_escape(title);
  const bool right_to_left = state::is_right_to_left(language);
  std::string page = "<!doctype html><html lang=\"";
  page += html_escape(language);
  page += right_to_left ? R"(" dir="rtl">)" : R"(" dir="ltr">)";
  page += "<head><meta charset=\"utf-8\"><title>" + safe_title + "</title>\n";
  page += kStyle;
  page += "\n<body><main><h1>" + safe_title + "</h1><p>" + html_escape(message) +
          "</p></main></body></html>";
  return page;
}

std::string http_response_bytes(int status, std::string_view body) {
  std::string bytes = "HTTP/1.1 " + std::to_string(status) + " ";
  bytes += reason_of(status);
  bytes += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  // Counts bytes, not characters: a body of one "é" in UTF-8 has length 2. The browser relies on
  // this number to know where the page ends.
  bytes += std::to_string(body.size());
  bytes += "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  bytes += body;
  return bytes;
}

}  // namespace brisel::auth
