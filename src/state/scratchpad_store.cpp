#include "state/scratchpad_store.hpp"

#include <system_error>

#include "state/i18n.hpp"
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
    if (std::filesystem::exists(path, ignored) || std::filesystem::is_symlink(path, ignored)) {
      return std::move(text.error().message);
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
    tell_user(state.notices.get(),
              t_args("notice.scratchpadKeptAside", {{"file", moved->string()}}));
    return {};
  }
  const bool told = state.keep_scratchpad_before_save.with([](bool& keep) {
    const bool was = keep;
    keep = true;
    return was;
  });
  if (!told) {
    tell_user(state.notices.get(),
              t_args("notice.notKeptAside",
                     {{"file", state.scratchpad_path.string()}, {"error", moved.error().message}}));
  }
  return {};
}

std::expected<void, std::string> save_scratchpad(AppState& state, Notes notes,
                                                 const runtime::Clock& clock) {
  auto saved =
      state.keep_scratchpad_before_save.with([&](bool& keep) -> std::expected<void, std::string> {
        if (keep) {
          auto kept = copy_store_aside(state.scratchpad_path, clock);
          if (!kept) {
            return std::unexpected(save_error(kept.error(), state.scratchpad_path));
          }
          keep = false;
          if (*kept) {
            tell_user(state.notices.get(),
                      t_args("notice.scratchpadKeptAside", {{"file", (*kept)->string()}}));
          }
        }
        return save_notes(state.scratchpad_path, std::move(notes));
      });
  report_save(state.notices.get(), state.scratchpad_path, saved);
  return saved;
}

}  // namespace brisel::state
