#include "commands/bar_commands.hpp"

#include <algorithm>

#include "commands/app_access.hpp"
#include "commands/tray_handler.hpp"
#include "commands/tray_menu.hpp"
#include "feedback/briselbar.hpp"
#include "state/app_state.hpp"
#include "state/settings_normalize.hpp"
#include "state/settings_store.hpp"
#include "state/store_file.hpp"
#include "support/log.hpp"

namespace brisel::commands {
namespace {

using feedback::Briselbar;

// Where the user was when the pointer came onto the bar, while that hover lasts. A press that
// comes before the tracking saw the pointer on the bar (a quick click, the keyboard) has none: the
// target of an earlier hover may name a window the user has left since. Nor has a press that comes
// while the hover's application is still being found: handing over "no application" would lose
// the one the dictation finds by itself. The bar never takes the focus, so the user is then
// still where the press was meant for.
std::optional<feedback::BarTarget> hover_target(Briselbar& bar) {
  const auto state = bar.lock_bar_state();
  if (!state->hovering || !state->target || state->target->app_pending) return std::nullopt;
  return state->target;
}

// Gives the keyboard focus back to the program's own window that had it. Another application
// keeps the focus by itself: the bar never takes it.
void activate_target(CommandContext& context, const feedback::BarTarget& target) {
  if (target.own_window && context.shell.has_window(*target.own_window)) {
    (void)context.shell.focus_window(*target.own_window);
  }
}

std::optional<feedback::BarTarget> return_focus(CommandContext& context, Briselbar& bar) {
  auto target = hover_target(bar);
  if (target) activate_target(context, *target);
  return target;
}

// Saves a whole record, normalised; the tray and the pages follow even when the save failed.
void save_settings_and_refresh(CommandContext& context, state::AppState& state,
                               const std::function<void(state::Settings&)>& change) {
  auto saved = state::change_settings(state, [&](state::Settings& settings) {
    change(settings);
    settings = state::normalize_settings(std::move(settings));
  });
  if (!saved) support::log_line(state::save_error_log(saved.error()));
  rebuild_tray_menu(context);
  emit_account_changed(context);
}

void append_once(std::vector<std::string>& list, const std::string& code) {
  if (std::ranges::find(list, code) == list.end()) list.push_back(code);
}

void remove_words(std::vector<std::string>& list, const std::vector<std::string>& words) {
  std::erase_if(
      list, [&](const std::string& word) { return std::ranges::find(words, word) != words.end(); });
}

void end_drag(CommandContext& context, state::AppState& state, Briselbar& bar) {
  const bool was_dragging = std::exchange(bar.lock_bar_state()->dragging, false);
  if (!was_dragging) return;
  const auto monitor = bar.bar_monitor();
  const auto position = context.shell.outer_position(feedback::bar_window);
  const auto size = context.shell.outer_size(feedback::bar_window);
  if (monitor && position && size) {
    const auto snapped = snapped_bar_position(position->x, size->width, monitor->work_area);
    if (state::read_settings(state).briselBar.position != snapped) {
      auto saved = state::change_settings(
          state, [&](state::Settings& settings) { settings.briselBar.position = snapped; });
      if (!saved) support::log_line(state::save_error_log(saved.error()));
      emit_account_changed(context);
    }
  }
  bar.update_briselbar(true);
}

void answer_toast(CommandContext& context, state::AppState& state, Briselbar& bar, std::uint64_t id,
                  bool accept) {
  std::optional<feedback::Toast> toast;
  {
    auto locked = bar.lock_bar_state();
    if (locked->toast && locked->toast->id == id)
      toast = std::exchange(locked->toast, std::nullopt);
  }
  if (!toast) return;
  return_focus(context, bar);
  if (toast->kind == feedback::ToastKind::language && !toast->payload.empty()) {
    const auto code = toast->payload.front();
    save_settings_and_refresh(context, state, [&](state::Settings& settings) {
      append_once(accept ? settings.languageHints : settings.dismissedLanguages, code);
    });
  } else if (toast->kind == feedback::ToastKind::learned && accept) {
    auto saved = state::change_settings(state, [&](state::Settings& settings) {
      remove_words(settings.dictionary, toast->payload);
      settings = state::normalize_settings(std::move(settings));
    });
    if (!saved) support::log_line(state::save_error_log(saved.error()));
    emit_account_changed(context);
  }
  bar.update_briselbar(false);
}

}  // namespace

state::BarPosition snapped_bar_position(std::int32_t window_x, std::uint32_t window_width,
                                        const platform::PhysicalRect& work_area) {
  const double centre = static_cast<double>(window_x) + static_cast<double>(window_width) / 2.0;
  const double width = std::max<double>(work_area.size.width, 1.0);
  const double ratio = (centre - static_cast<double>(work_area.position.x)) / width;
  if (ratio < 1.0 / 3.0) return state::BarPosition::left;
  if (ratio > 2.0 / 3.0) return state::BarPosition::right;
  return state::BarPosition::center;
}

void register_bar_commands(shell::CommandRegistry& registry,
                           const support::SharedRef<CommandContext>& context) {
  registry.add_sync("briselbar_view", [context](const shell::CommandCall&) -> shell::CommandResult {
    return feedback::write_bar_view_json(context->bar->build_bar_view());
  });
  registry.add_sync("briselbar_click", [context](const shell::CommandCall&) {
    auto target = return_focus(*context, *context->bar);
    // Without a target the dictation finds the application in front as a shortcut's does.
    if (target) {
      send_controller_command(*context, controller::BarToggle{std::move(target->app)});
    } else {
      send_controller_command(*context, controller::Toggle{});
    }
    return answer_null();
  });
  registry.add_sync("briselbar_drag", [context](const shell::CommandCall& call) {
    const auto active = shell::bool_argument(call, "active");
    if (!active) return shell::CommandResult(std::unexpected(active.error()));
    Briselbar& bar = *context->bar;
    if (*active) {
      bar.lock_bar_state()->dragging = true;
      bar.emit_briselbar(bar.build_bar_view());
    } else {
      end_drag(*context, *context->state, bar);
    }
    return answer_null();
  });
  registry.add_sync("briselbar_language", [context](const shell::CommandCall& call) {
    const auto code = shell::optional_string_argument(call, "code");
    if (!code) return shell::CommandResult(std::unexpected(code.error()));
    return_focus(*context, *context->bar);
    apply_language_menu_id(*context, "lang:" + code->value_or(""));
    context->bar->update_briselbar(false);
    return answer_null();
  });
  registry.add_sync("briselbar_toast_action", [context](const shell::CommandCall& call) {
    const auto id = shell::unsigned_argument(call, "id");
    if (!id) return shell::CommandResult(std::unexpected(id.error()));
    const auto accept = shell::bool_argument(call, "accept");
    if (!accept) return shell::CommandResult(std::unexpected(accept.error()));
    answer_toast(*context, *context->state, *context->bar, *id, *accept);
    return answer_null();
  });
  // The bar page's measure of its hovered panel, in points: the window grows or shrinks to it.
  registry.add_sync("briselbar_panel_height", [context](const shell::CommandCall& call) {
    const auto height = shell::unsigned_argument(call, "height");
    if (!height) return shell::CommandResult(std::unexpected(height.error()));
    context->bar->set_panel_height(static_cast<double>(std::min<std::uint64_t>(*height, 10'000)));
    return answer_null();
  });
  registry.add_sync("briselbar_undo_ai", [context](const shell::CommandCall&) {
    return_focus(*context, *context->bar);
    if (context->hooks.undo_ai_edit) context->hooks.undo_ai_edit();
    return answer_null();
  });
}

}  // namespace brisel::commands
