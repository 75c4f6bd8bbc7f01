/*
 * Reads the state of processes from /proc. One lookup of a numeric status field serves the
 * figures, the memory sum and the parent test by which the tree is walked. Nothing is kept between
 * calls, so a process may end between two reads; it then yields no value, counts as zero or is
 * left out.
 */
#include "support_code/process_figures.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace brisel::test {
namespace {

std::filesystem::path proc(pid_t pid) {
  return std::filesystem::path("/proc") / std::to_string(pid);
}

// The number after "<name>:" in /proc/<pid>/status, or none.
std::optional<std::uint64_t> status_field(pid_t pid, std::string_view name) {
  std::ifstream status(proc(pid) / "status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon must follow at once, so a name that only begins a longer field's name does not
    // match.
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
      // Extraction skips the leading blanks and stops at the unit: "VmRSS:   1234 kB" gives 1234.
      std::istringstream value(line.substr(name.size() + 1));
      std::uint64_t number = 0;
      if (value >> number) return number;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Every process whose parent is `pid` (the kernel lists no children without CONFIG_PROC_CHILDREN).
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto child = static_cast<pid_t>(std::stol(name));
    // A process that ended since the listing gives none, which equals no pid.
    if (status_field(child, "PPid") == static_cast<std::uint64_t>(pid)) children.push_back(child);
  }
  return children;
}

}  // namespace

std::optional<ProcessFigures> process_figures(pid_t pid) {
  const auto resident = status_field(pid, "VmRSS");
  const auto threads = status_field(pid, "Threads");
  std::error_code error;
  std::filesystem::directory_iterator descriptors(proc(pid) / "fd", error);
  if (!resident || !threads || error) return std::nullopt;
  ProcessFigures figures{.resident_kib = *resident, .descriptors = 0, .threads = *threads};
  for (const auto& entry : descriptors) {
    (void)entry;
    ++figures.descriptors;
  }
  return figures;
}

std::vector<pid_t> process_tree(pid_t pid) {
  std::vector<pid_t> tree{pid};
  // Indexed because the loop appends to the vector it walks: {10} grows to {10, 11, 12}, then 11's
  // child 13 makes {10, 11, 12, 13}.
  for (std::size_t next = 0; next < tree.size(); ++next) {
    for (const pid_t child : children_of(tree[next])) tree.push_back(child);
  }
  return tree;
}

std::vector<pid_t> processes_named(const std::vector<pid_t>& tree, std::string_view prefix) {
  std::vector<pid_t> named;
  for (const pid_t pid : tree) {
    std::ifstream comm(proc(pid) / "comm");
    std::string name;
    if (std::getline(comm, name) && name.starts_with(prefix)) named.push_back(pid);
  }
  return named;
}

std::uint64_t resident_kib(const std::vector<pid_t>& processes) {
  std::uint64_t sum = 0;
  // A process without the field, such as a zombie, adds 0.
  for (const pid_t pid : processes) sum += status_field(pid, "VmRSS").value_or(0);
  return sum;
}

bool process_running(pid_t pid) {
  std::ifstream status(proc(pid) / "status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("State:")) return line.find('Z') == std::string::npos;
  }
  return false;
}

}  // namespace brisel::test
