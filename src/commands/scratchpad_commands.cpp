/*
 * Lets a page load and save the notes and open the scratchpad window. A save first turns the
 * call's JSON into a notes record, and only a record that could be read goes on to the store, so a
 * bad argument ends in an error answer with nothing saved.
 */
#include "commands/scratchpad_commands.hpp"

#include "commands/app_access.hpp"
#include "shell/app_windows.hpp"
#include "state/app_state.hpp"
#include "state/scratchpad.hpp"
#include "state/scratchpad_store.hpp"
#include "state/store_file.hpp"

namespace brisel::commands {
namespace {

std::expected<state::Notes, std::string> notes_argument(const shell::CommandCall& call) {
  // Arguments that are no object get the same answer as a missing key, so the index below finds
  // its key present.
  if (!call.args.is_object() || !call.args.contains("notes")) {
    return std::unexpected(
        shell::invalid_argument_message(call.name, "notes", "missing required key"));
  }
  auto notes = state::read_notes_value(call.args["notes"]);
  if (!notes) {
    return std::unexpected(shell::invalid_argument_message(call.name, "notes", notes.error()));
  }
  return std::move(*notes);
}

}  // namespace

void register_scratchpad_commands(shell::CommandRegistry& registry,
                                  const support::SharedRef<CommandContext>& context) {
  registry.add_sync("scratchpad_load",
                    [context](const shell::CommandCall&) -> shell::CommandResult {
                      return state::write_notes_compact(state::load_scratchpad(*context->state));
                    });
  registry.add_sync("scratchpad_save", [context](const shell::CommandCall& call) {
    auto notes = notes_argument(call);
    if (!notes) return shell::CommandResult(std::unexpected(notes.error()));
    // The page gets the error text of a failed save; null tells it that the save reported no
    // error.
    if (auto saved = state::save_scratchpad(*context->state, std::move(*notes)); !saved) {
      return shell::CommandResult(std::unexpected(state::save_error_text(saved.error())));
    }
    return answer_null();
  });
  // One handler serves both names below; it reads nothing from the call.
  const auto open_scratchpad = [context](const shell::CommandCall&) {
    shell::show_scratchpad_window(context->shell);
    return answer_null();
  };
  registry.add_sync("open_scratchpad", open_scratchpad);
  registry.add_sync("briselbar_scratchpad", open_scratchpad);
}

}  // namespace brisel::commands
