/*
 * Loads and saves the scratchpad without losing a file that could not be read. Loading tries to
 * move such a file aside; if that fails, it sets keep_scratchpad_before_save, and the next save
 * must copy the file before writing over it.
 */
#include "state/scratchpad_store.hpp"

#include <system_error>

#include "state/store_file.hpp"
#include "state/store_notices.hpp"
#include "support/files.hpp"
#include "support/log.hpp"

namespace brisel::state {
namespace {

// Why the file that is there cannot be read; none when it reads or is missing.
std::optional<std::string> unreadable_notes(const std::filesystem::path& path, Notes& notes) {
  auto text = support::read_file(path);
  if (!text) {
    std::error_code ignored;
    // A link whose target is missing fails exists(), so is_symlink is asked too; otherwise it
    // would count as no file.
    if (std::filesystem::exists(path, ignored) || std::filesystem::is_symlink(path, ignored)) {
      return text.error().message();
    }
    return std::nullopt;
  }
  auto read = read_notes_file(*text);
  if (!read) {
    return std::move(read.error());
  }
  notes = normalize_notes(std::move(*read));
  return std::nullopt;
}

}  // namespace

Notes load_scratchpad(AppState& state, const runtime::Clock& clock) {
  Notes notes;
  const auto problem = unreadable_notes(state.scratchpad_path, notes);
  if (!problem) {
    return notes;
  }
  support::log_line("the scratchpad could not be read and starts empty: " + *problem);
  auto moved = move_store_aside(state.scratchpad_path, clock);
  if (moved) {
    state.keep_scratchpad_before_save.replace(false);
    tell_user(state.notices.get(), ScratchpadKeptAside{std::move(*moved)});
    return {};
  }
  // Setting the flag and taking its old value under one lock means repeated failed loads tell the
  // user once while the copy is owed.
  const bool told = state.keep_scratchpad_before_save.with([](bool& keep) {
    const bool was = keep;
    keep = true;
    return was;
  });
  if (!told) {
    tell_user(state.notices.get(),
              NotKeptAside{.file = state.scratchpad_path, .error = moved.error()});
  }
  return {};
}

std::expected<void, SaveError> save_scratchpad(AppState& state, Notes notes,
                                               const runtime::Clock& clock) {
  // The lock is held through copy and write, so no other save can overwrite the unread file before
  // it is copied.
  auto saved =
      state.keep_scratchpad_before_save.with([&](bool& keep) -> std::expected<void, SaveError> {
        if (keep) {
          auto kept = copy_store_aside(state.scratchpad_path, clock);
          if (!kept) {
            return std::unexpected(SaveError{state.scratchpad_path, kept.error()});
          }
          // Cleared only after the copy succeeded, so a failed copy is tried again at the next
          // save.
          keep = false;
          if (*kept) {
            tell_user(state.notices.get(), ScratchpadKeptAside{std::move(**kept)});
          }
        }
        return save_notes(state.scratchpad_path, std::move(notes));
      });
  report_save(state.notices.get(), state.scratchpad_path, saved);
  return saved;
}

}  // namespace brisel::state
