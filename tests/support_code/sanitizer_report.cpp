#include "support_code/sanitizer_report.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace brisel::test {
namespace {

constexpr std::size_t report_limit = 6000;

bool is_report_start(std::string_view line) {
  constexpr std::string_view markers[] = {
      "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",     "ERROR: UndefinedBehaviorSanitizer",
      "ERROR: ThreadSanitizer",  "WARNING: ThreadSanitizer", "Sanitizer: CHECK failed",
      ": runtime error: "};
  return std::ranges::any_of(markers,
                             [&](std::string_view marker) { return line.contains(marker); });
}

// A stack frame line: "    #3 0x7f… in function (module+0x…)" or "… in function file:line".
bool is_frame(std::string_view line) {
  const auto first = line.find_first_not_of(' ');
  return first != std::string_view::npos && line.substr(first).starts_with('#');
}

// A frame in the system's libraries or in the sanitizer's own interceptors.
bool is_foreign_frame(std::string_view line) {
  return line.contains("(/lib/") || line.contains("(/usr/lib/") || line.contains("/libsanitizer/");
}

// Where a leak report that starts at `from` stops: its summary, or the first line of another
// report. Reports are printed as the process exits while its other threads (and the web
// processes on the same pipe) still run: an error can come in the middle of a leak's stacks, and
// one that ends the process means the leak's summary never comes.
std::size_t leak_end(const std::vector<std::string>& lines, std::size_t from) {
  std::size_t end = from + 1;
  while (end < lines.size() && !lines[end].starts_with("SUMMARY: ") &&
         !is_report_start(lines[end])) {
    ++end;
  }
  return end;
}

// Some frame of the lines [from, end) is the program's own.
bool names_own_frame(const std::vector<std::string>& lines, std::size_t from, std::size_t end) {
  return std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(from),
                     lines.begin() + static_cast<std::ptrdiff_t>(end), [](const std::string& line) {
                       return is_frame(line) && !is_foreign_frame(line);
                     });
}

}  // namespace

std::optional<std::string> first_sanitizer_report(const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!is_report_start(lines[i])) continue;
    if (lines[i].contains("ERROR: LeakSanitizer")) {
      const std::size_t end = leak_end(lines, i);
      if (!names_own_frame(lines, i, end)) {
        // The next line looked at is the one the leak stopped at, which may start a report.
        i = end - 1;
        continue;
      }
    }
    std::string report;
    for (std::size_t j = i; j < lines.size() && report.size() < report_limit; ++j) {
      report += lines[j] + "\n";
    }
    return report;
  }
  return std::nullopt;
}

}  // namespace brisel::test
