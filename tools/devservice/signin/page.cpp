/*
 * Builds the HTML of the sign-in pages as plain strings, each one a shared head, a body and a
 * shared foot. Values that come from outside pass through the escaping function before they are
 * joined to the markup, so a new value must take the same path. Both pages are returned whole and
 * keep no state.
 */
#include "page.hpp"

namespace brisel::devservice::signin {
namespace {

// The look of the program's own screens: its colours in light and dark, one centred card.
constexpr std::string_view kHead = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Sign in to Parlwise Brisel</title>
<style>
:root{color-scheme:light dark;--bg:#f5f5f7;--panel:#fff;--panel-2:#f7f7f9;--border:#0f172a17;--text:#111827;--muted:#6b7280;--accent:#2563eb}
@media (prefers-color-scheme:dark){:root{--bg:#1c1c1e;--panel:#2a2a2d;--panel-2:#313135;--border:#ffffff14;--text:#f3f4f6;--muted:#9ca3af;--accent:#3b82f6}}
body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:var(--bg);color:var(--text);font:14px/1.5 -apple-system,BlinkMacSystemFont,"Segoe UI",system-ui,sans-serif}
main{width:340px;padding:32px;background:var(--panel);border:1px solid var(--border);border-radius:16px;box-shadow:0 10px 15px -3px #0000001a,0 4px 6px -4px #0000001a;text-align:center}
h1{margin:0 0 4px;font-size:18px}
p{margin:0;color:var(--muted)}
.account{margin:20px 0;padding:12px 14px;background:var(--panel-2);border:1px solid var(--border);border-radius:10px;text-align:start}
.name{font-weight:600}
.email{color:var(--muted);font-size:13px}
button{width:100%;height:36px;border:0;border-radius:8px;background:var(--accent);color:#fff;font:inherit;font-weight:500;cursor:pointer}
small{display:block;margin-top:16px;color:var(--muted);font-size:12px}
</style>
</head>
<body>
<main>
)";

// Closes the main, body and html elements that `kHead` leaves open, so the two must change
// together.
constexpr std::string_view kFoot = "</main>\n</body>\n</html>\n";

// A missing member, or one that is not a string, gives an empty string instead of an exception, so
// an incomplete user still yields a page.
std::string string_member(const nlohmann::ordered_json& user, const char* name) {
  const auto found = user.find(name);
  return found != user.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each input character is looked at once, so the ampersands written here are not escaped again:
  // "<b>" becomes "&lt;b&gt;". The single quote passes unchanged, so attribute values must stand
  // in double quotes.
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string confirm_page(const nlohmann::ordered_json& user, std::string_view state,
                         std::string_view nonce) {
  std::string name = string_member(user, "userName");
  // The user's id stands in when the name is missing, not a string or empty.
  if (name.empty()) name = string_member(user, "userId");
  std::string page(kHead);
  page += "<h1>Sign in to Parlwise Brisel</h1>\n";
  page += "<p>The development service has one account and no password.</p>\n";
  page += "<div class=\"account\"><div class=\"name\">" + html_escape(name) +
          "</div><div class=\"email\">" + html_escape(string_member(user, "email")) +
          "</div></div>\n";
  // The handler of the post looks up the nonce and then compares the state, so both field names
  // must match the ones it reads.
  page += "<form method=\"post\" action=\"/desktop-auth\">\n";
  page += "<input type=\"hidden\" name=\"state\" value=\"" + html_escape(state) + "\">\n";
  page += "<input type=\"hidden\" name=\"nonce\" value=\"" + html_escape(nonce) + "\">\n";
  page += "<button type=\"submit\" autofocus>Sign in</button>\n</form>\n";
  page += "<small>Parlwise Brisel on this computer takes over from here.</small>\n";
  page += kFoot;
  return page;
}

std::string problem_page(std::string_view title, std::string_view message) {
  std::string page(kHead);
  page += "<h1>" + html_escape(title) + "</h1>\n<p>" + html_escape(message) + "</p>\n";
  page += kFoot;
  return page;
}

}  // namespace brisel::devservice::signin
