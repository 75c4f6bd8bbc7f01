#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace brisel::test {

// What a running process holds, read from /proc.
struct ProcessFigures {
  std::uint64_t resident_kib = 0;  // VmRSS
  std::uint64_t descriptors = 0;   // entries of /proc/<pid>/fd
  std::uint64_t threads = 0;
};

// None when the process is gone or /proc cannot be read.
std::optional<ProcessFigures> process_figures(pid_t pid);

// The process and every process it started, and theirs, parents before children.
std::vector<pid_t> process_tree(pid_t pid);

// The processes of `tree` whose name (/proc/<pid>/comm) starts with `prefix`.
std::vector<pid_t> processes_named(const std::vector<pid_t>& tree, std::string_view prefix);

// The summed resident memory of these processes, those still running.
std::uint64_t resident_kib(const std::vector<pid_t>& processes);

// Whether the process still exists (a zombie counts as gone).
bool process_running(pid_t pid);

}  // namespace brisel::test
