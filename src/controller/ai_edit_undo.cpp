/*
 * Takes back the last AI edit and lets its record expire. The undo takes the record from the
 * shared slot, replaces the text on the blocking pool, then rewrites the history and reports the
 * result. The expiry task works on the same slot and drops a record nobody used. Whichever comes
 * first empties the slot, and the other then finds nothing to do.
 */
#include "controller/ai_edit_undo.hpp"

#include <exception>
#include <utility>

#include "runtime/executor.hpp"
#include "state/i18n.hpp"

namespace brisel::controller {

namespace {

using RevertResult = std::expected<text::RevertOutcome, std::string>;

// The revert on the blocking pool; an exception there becomes a log line and no result.
runtime::Task<std::optional<RevertResult>> revert_off_thread(AiEditUndoDeps& deps,
                                                             const UndoRecord& record) {
  // The setting is read before the switch to the pool. The lambda then owns copies of all it needs
  // and refers to neither deps nor record.
  const bool restore = deps.restore_clipboard();
  std::optional<std::string> app_name;
  if (record.app_context) {
    app_name = record.app_context->name;
  }
  return runtime::run_blocking(
      deps.blocking_pool,
      [revert = deps.revert, log = deps.log_line, unpolished = record.unpolished,
       app_name = std::move(app_name), restore]() -> std::optional<RevertResult> {
        try {
          return revert(unpolished, app_name, restore);
        } catch (const std::exception& error) {
          log(std::string("undo AI edit: ") + error.what());
        } catch (...) {
          log("undo AI edit: unknown error");
        }
        return std::nullopt;
      });
}

// The history's save blocks on the disk: it runs on the blocking pool, never on a runtime worker.
// NOLINTBEGIN(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<void> book_revert(AiEditUndoDeps& deps, const UndoRecord& record,
                                text::RevertOutcome outcome) {
  // NOLINTEND(cppcoreguidelines-avoid-reference-coroutine-parameters)
  // clang-tidy 16 reports this lambda as a parameter of the coroutine.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto revert = [revert_history = deps.revert_history, id = record.entry_id,
                 unpolished = record.unpolished] { return revert_history(id, unpolished); };
  auto rewriting = runtime::run_blocking(deps.blocking_pool, std::move(revert));
  // Without an entry the pages get no update, but the toast below still tells the user that the
  // text was only copied.
  if (const auto entry = co_await std::move(rewriting)) {
    deps.emit_history_updated(*entry);
  }
  if (outcome == text::RevertOutcome::copied) {
    deps.show_info_toast(state::t("toast.undoCopied"));
  }
}

}  // namespace

runtime::Task<void> undo_ai_edit(AiEditUndoDeps deps) {
  // Taking comes before the age check, so a record whose offer has run out leaves the slot too.
  const std::optional<UndoRecord> record = deps.slot->take();
  if (!record || deps.clock.monotonic_now() - record->created_at >= undo_offer_lifetime) {
    co_return;
  }
  // The slot is already empty, so the bar can withdraw the offer before the slower revert begins.
  deps.update_bar();
  auto reverting = revert_off_thread(deps, *record);
  const std::optional<RevertResult> result = co_await std::move(reverting);
  // No result means an exception that is already logged; an error text inside the result is for
  // the user and becomes a toast. Both end here and leave the history as it was.
  if (!result) {
    co_return;
  }
  if (!*result) {
    deps.show_info_toast(result->error());
    co_return;
  }
  auto booking = book_revert(deps, *record, **result);
  co_await std::move(booking);
}

runtime::Task<void> expire_undo_task(support::SharedRef<UndoSlot> slot,
                                     std::function<void()> update_bar,
                                     runtime::MonotonicTime created_at,
                                     std::chrono::milliseconds delay) {
  runtime::asio::steady_timer timer(co_await runtime::asio::this_coro::executor, delay);
  co_await timer.async_wait(runtime::asio::use_awaitable);
  // The creation time tells records apart: if a newer edit has filled the slot meanwhile, this
  // timer leaves it alone and the bar is not refreshed.
  if (slot->drop_if_created_at(created_at)) {
    update_bar();
  }
}

}  // namespace brisel::controller
