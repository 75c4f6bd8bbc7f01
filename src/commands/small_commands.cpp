#include "commands/small_commands.hpp"

#include <algorithm>
#include <array>

#include "audio/input_devices.hpp"
#include "commands/app_access.hpp"
#include "feedback/overlay.hpp"
#include "platform/clipboard.hpp"
#include "runtime/executor.hpp"
#include "soniox/transcript_payload.hpp"
#include "state/app_state.hpp"
#include "state/clipboard_error_text.hpp"
#include "state/i18n.hpp"
#include "state/settings_json.hpp"
#include "state/settings_store.hpp"
#include "state/snapshot.hpp"
#include "support/json.hpp"
#include "support/log.hpp"
#include "text/insertion.hpp"

namespace brisel::commands {
namespace {

// A link longer than this is no page the program opens; refusing it keeps it off the command
// line of the browser.
constexpr std::size_t max_link_bytes = 8192;

shell::CommandResult preview_overlay(CommandContext& context) {
  if (state::current_phase(*context.state) != state::OverlayPhase::idle) {
    return answer_null();
  }
  feedback::OverlayState sample;
  sample.phase = state::OverlayPhase::listening;
  sample.mode = state::TriggerMode::hold;
  sample.keyLabel = "fn";
  sample.task = state::DictationTask::dictate;
  context.overlay->emit_overlay_state(sample);
  soniox::TranscriptSnapshot transcript;
  transcript.final_text = state::t("overlay.previewFinal") + " ";
  transcript.partial_text = state::t("overlay.previewPartial");
  (void)context.shell.emit("brisel://transcript", soniox::transcript_payload_json(transcript));
  context.overlay->show_overlay();
  context.overlay->end_overlay_preview();
  return answer_null();
}

// Linux grants no permission per application: there is nothing to ask for, so a known kind is
// only acknowledged; the snapshot reports what the system offers.
shell::CommandResult request_permission(const shell::CommandCall& call) {
  auto kind = shell::string_argument(call, "kind");
  if (!kind) return std::unexpected(kind.error());
  constexpr std::array<std::string_view, 3> kinds{"microphone", "accessibility", "inputMonitoring"};
  if (std::ranges::find(kinds, *kind) == kinds.end()) {
    return std::unexpected("Unknown permission: " + *kind);
  }
  return answer_null();
}

// The copy waits for the clipboard's turn, which a paste holds until it has put the user's copy
// back (seconds, with a large image on the clipboard): on the blocking pool, never on the main
// thread, where the call comes in. The task shares the context, and through it the clipboard, for
// as long as it runs.
runtime::Task<shell::CommandResult> copy_text(support::SharedRef<CommandContext> context,
                                              shell::CommandCall call) {
  auto text = shell::string_argument(call, "text");
  if (!text) co_return std::unexpected(text.error());
  // clang-tidy 16 reports this lambda as a parameter of the coroutine.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto copy = [clipboard = context->clipboard, copied = std::move(*text)] {
    return text::copy_to_clipboard(*clipboard, copied);
  };
  auto copying = runtime::run_blocking(context->blocking_pool, std::move(copy));
  const auto copied = co_await std::move(copying);
  if (!copied) {
    // Worded now, as the page shows it: in the UI language; the log has it in English.
    support::log_line("copy: " + state::clipboard_error_log(copied.error()));
    co_return std::unexpected(state::clipboard_error_text(copied.error()));
  }
  co_return answer_null();
}

shell::CommandResult open_external(CommandContext& context, const shell::CommandCall& call) {
  auto url = shell::string_argument(call, "url");
  if (!url) return std::unexpected(url.error());
  if (!is_openable_link(*url)) return std::unexpected(std::string("Unsupported link"));
  if (auto opened = context.shell.open_url(*url); !opened) {
    return std::unexpected(opened.error());
  }
  return answer_null();
}

shell::CommandResult list_input_devices(CommandContext& context) {
  support::Json names = support::Json::array();
  for (auto& name : audio::list_input_devices(*context.audio_host)) {
    names.push_back(std::move(name));
  }
  return support::write_json_compact(names);
}

}  // namespace

bool is_openable_link(std::string_view url) {
  const bool web = url.starts_with("https://") || url.starts_with("http://");
  const bool one_line = std::ranges::none_of(
      url, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  return web && one_line && url.size() <= max_link_bytes;
}

void register_small_commands(shell::CommandRegistry& registry,
                             const support::SharedRef<CommandContext>& context) {
  registry.add_sync("get_snapshot", [context](const shell::CommandCall& call) {
    return respond_with_snapshot(*context, call.origin.window_label);
  });
  registry.add_sync("get_ui_language", [](const shell::CommandCall&) -> shell::CommandResult {
    return support::json_quote(state::current_ui_language());
  });
  registry.add_sync(
      "get_overlay_settings", [context](const shell::CommandCall&) -> shell::CommandResult {
        return state::write_overlay_settings_json(state::read_settings(*context->state).overlay);
      });
  registry.add_sync("preview_overlay",
                    [context](const shell::CommandCall&) { return preview_overlay(*context); });
  registry.add_sync("request_permission", &request_permission);
  registry.add_sync("list_input_devices",
                    [context](const shell::CommandCall&) { return list_input_devices(*context); });
  registry.add_async("copy_text", [context](shell::CommandCall call) {
    return copy_text(context, std::move(call));
  });
  registry.add_sync("toggle_dictation", [context](const shell::CommandCall&) {
    send_controller_command(*context, controller::Toggle{});
    return answer_null();
  });
  registry.add_sync("cancel_dictation", [context](const shell::CommandCall&) {
    send_controller_command(*context, controller::Cancel{});
    return answer_null();
  });
  registry.add_sync("open_external", [context](const shell::CommandCall& call) {
    return open_external(*context, call);
  });
}

}  // namespace brisel::commands
