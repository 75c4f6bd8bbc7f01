/*
 * Reads a request target as a browser would read it behind a loopback origin, and decodes its
 * query as form data. parse_loopback_target cleans the text, checks the authority, cuts the
 * fragment and then splits path from query; an invalid authority is what makes it return none. The
 * query stays undecoded until decode_form has split it, since an escaped "&" or "=" belongs to a
 * name or value and must not separate pairs.
 */
#include "auth/loopback_url.hpp"

#include <algorithm>
#include <cstdint>

#include "support/unicode_text.hpp"

namespace brisel::auth {
namespace {

constexpr std::string_view kBase = "http://127.0.0.1";

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". A "%" that is not followed by
// two hex digits stays as written. For "%2e" the digits give 2 * 16 + 14 = 46, the code of a dot.
std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// Writes a code point as one to four bytes, with six bits in each byte after the first: U+FFFD
// becomes EF BF BD. The argument must be a valid code point.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The URL parser's preparation of its input: leading and trailing C0 controls and spaces
// removed, tabs and line breaks removed everywhere.
std::string prepared_input(std::string_view target) {
  std::string input(kBase);
  input += target;
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.pop_back();
  std::erase_if(input, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  return input;
}

// Bytes from 0x80 up pass, so a host may hold non-ASCII characters. A "%" is refused because
// valid_host decodes first: one still there was a malformed or doubly escaped sequence.
bool is_forbidden_domain_byte(unsigned char c) {
  constexpr std::string_view forbidden = "#/:<>?@[\\]^|%";
  return c <= 0x20 || c == 0x7F || forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// One part of an IPv4 address (decimal, "0x" hexadecimal or "0" octal). None on a bad digit;
// values beyond 2^32 are clamped so that the range checks still fail.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    const bool ok = radix == 16 ? is_hex(c) : (c >= '0' && c < static_cast<char>('0' + radix));
    if (!ok) return std::nullopt;
    // The cap of 2^40 keeps the next multiplication far from overflow and lies above 2^32, the
    // largest limit valid_ipv4 uses.
    value = std::min<std::uint64_t>(
        value * static_cast<unsigned>(radix) + static_cast<unsigned>(hex_value(c)),
        std::uint64_t{1} << 40);
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = host.find('.', start);
    parts.push_back(host.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // One trailing dot is allowed, so "127.0.0.1." still has four parts. The list keeps at least one
  // part, which ends_in_number needs for back().
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

bool ends_in_number(std::string_view host) {
  const auto last = split_dots(host).back();
  if (!last.empty() && std::ranges::all_of(last, [](char c) { return c >= '0' && c <= '9'; })) {
    return true;
  }
  return ipv4_number(last).has_value();
}

bool valid_ipv4(std::string_view host) {
  const auto parts = split_dots(host);
  if (parts.size() > 4) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto number = ipv4_number(parts[i]);
    if (!number) return false;
    const bool last = i + 1 == parts.size();
    // The last part covers all the bytes the others leave. With four parts it must be below 2^8,
    // in "127.1" below 2^24, and a single part below 2^32.
    const std::uint64_t limit = last ? std::uint64_t{1} << (8 * (5 - parts.size())) : 256;
    if (*number >= limit) return false;
  }
  return true;
}

// A bracketed IPv6 literal: checked for its alphabet only, which is all the callback needs to
// tell a usable target from garbage.
bool valid_ipv6_literal(std::string_view host) {
  if (host.size() < 3 || host.back() != ']') return false;
  const auto inner = host.substr(1, host.size() - 2);
  return inner.find(':') != std::string_view::npos &&
         std::ranges::all_of(inner, [](char c) { return is_hex(c) || c == ':' || c == '.'; });
}

bool valid_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') return valid_ipv6_literal(host);
  // Decoded before the checks, so a slash written as "%2F" is refused like a plain one.
  const std::string domain = support::ascii_lower(percent_decode(host));
  if (domain.empty() || replace_invalid_utf8(domain) != domain) return false;
  if (std::ranges::any_of(
          domain, [](char c) { return is_forbidden_domain_byte(static_cast<unsigned char>(c)); })) {
    return false;
  }
  return !ends_in_number(domain) || valid_ipv4(domain);
}

bool valid_port(std::string_view port) {
  if (!std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) return false;
  std::uint32_t value = 0;
  for (const char c : port) {
    // The cap keeps a long run of digits from overflowing and still fails the range check below.
    value = std::min<std::uint32_t>(value * 10 + static_cast<unsigned>(c - '0'), 70000);
  }
  return value <= 65535;
}

// Host and port of an authority, checked; false when the authority is not valid.
bool valid_authority(std::string_view authority) {
  // The last "@" ends the user info, so in "a@b@host" only "host" is checked.
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  bool in_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    const char c = authority[i];
    if (c == '[') in_brackets = true;
    if (c == ']') in_brackets = false;
    // The first colon outside brackets starts the port: "[::1]:80" splits into "[::1]" and "80".
    if (c == ':' && !in_brackets) {
      return valid_host(authority.substr(0, i)) && valid_port(authority.substr(i + 1));
    }
  }
  return valid_host(authority);
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || support::ascii_lower(segment) == "%2e";
}

bool is_double_dot(std::string_view segment) {
  const std::string lower = support::ascii_lower(segment);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// The path of a special URL: "/" and "\" separate segments, dot segments are resolved.
std::string resolve_path(std::string_view path) {
  // The path must be empty or begin with a separator, as parse_loopback_target cuts it.
  std::vector<std::string> segments;
  if (path.empty()) return "/";
  path.remove_prefix(1);  // the leading separator
  while (true) {
    const auto end = path.find_first_of("/\\");
    const auto segment = path.substr(0, end);
    const bool at_end = end == std::string_view::npos;
    if (is_double_dot(segment)) {
      // At the root there is nothing to drop. A dot segment at the end leaves an empty segment,
      // which keeps the trailing slash: "/a/b/.." becomes "/a/".
      if (!segments.empty()) segments.pop_back();
      if (at_end) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (at_end) segments.emplace_back();
    } else {
      segments.emplace_back(segment);
    }
    if (at_end) break;
    path.remove_prefix(end + 1);
  }
  std::string resolved;
  for (const auto& segment : segments) resolved += "/" + segment;
  return resolved.empty() ? "/" : resolved;
}

}  // namespace

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    append_utf8(text, support::next_char(bytes, offset));
  }
  return text;
}

std::optional<LoopbackUrl> parse_loopback_target(std::string_view target) {
  const std::string input = prepared_input(target);
  std::string_view rest = std::string_view(input).substr(std::string_view("http://").size());
  const auto authority_end = rest.find_first_of("/\\?#");
  if (!valid_authority(rest.substr(0, authority_end))) return std::nullopt;
  rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  // Cut before the search for "?", so that a question mark inside the fragment does not start a
  // query.
  if (const auto fragment = rest.find('#'); fragment != std::string_view::npos) {
    rest = rest.substr(0, fragment);
  }
  LoopbackUrl url;
  const auto question = rest.find('?');
  url.path = resolve_path(rest.substr(0, question));
  if (question != std::string_view::npos) url.query = std::string(rest.substr(question + 1));
  return url;
}

std::vector<std::pair<std::string, std::string>> decode_form(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  auto decode = [](std::string_view text) {
    std::string plus_as_space(text);
    // Done before percent-decoding so that an escaped plus survives: "a+b%2Bc" becomes "a b+c".
    std::ranges::replace(plus_as_space, '+', ' ');
    return replace_invalid_utf8(percent_decode(plus_as_space));
  };
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto piece = query.substr(0, amp);
    // Without the test for npos, amp + 1 would wrap to 0 and the last piece would be read forever.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty()) continue;
    const auto equals = piece.find('=');
    const auto name = piece.substr(0, equals);
    // A piece without "=" is a name with an empty value, which last_form_value still reports as
    // found.
    const auto value =
        equals == std::string_view::npos ? std::string_view{} : piece.substr(equals + 1);
    pairs.emplace_back(decode(name), decode(value));
  }
  return pairs;
}

std::optional<std::string> last_form_value(
    const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name) {
  std::optional<std::string> found;
  for (const auto& [key, value] : pairs) {
    if (key == name) found = value;
  }
  return found;
}

}  // namespace brisel::auth
