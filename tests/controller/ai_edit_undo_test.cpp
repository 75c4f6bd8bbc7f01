/*
 * Runs the undo of an AI edit and the expiry of its record against effects that only write to a
 * log, so that both the effects and their order can be compared. An undo takes the record out of
 * the slot, refreshes the bar, reverts the text, then rewrites the history entry and announces it,
 * with a toast where the user has to know more. The fixture's switches make single steps fail, and
 * a manual clock sets the record's age.
 */
#include "controller/ai_edit_undo.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "runtime/executor.hpp"
#include "state/i18n.hpp"
#include "support/log.hpp"
#include "support_code/run_task.hpp"

namespace brisel::controller {
namespace {

using namespace std::chrono_literals;
using RevertResult = std::expected<text::RevertOutcome, std::string>;

// The undo's surroundings in memory: each effect is one line of `log`.
class AiEditUndo : public ::testing::Test {
 protected:
  // Stamps the record with the manual clock's present time, so its age at the undo is whatever the
  // test advances afterwards.
  void set_record(std::optional<state::AppContext> app = state::AppContext{"Editor"}) {
    slot.store(UndoRecord{.entry_id = "entry",
                          .unpolished = "as spoken",
                          .app_context = std::move(app),
                          .created_at = clock.monotonic_now()});
  }
  // Each call builds new dependencies around the same slot, clock and log, so two undos in one
  // test compete for one record.
  AiEditUndoDeps deps() {
    return AiEditUndoDeps{
        .slot = shared_slot,
        .clock = clock,
        .blocking_pool = pool,
        .update_bar = [this] { log.emplace_back("bar"); },
        .restore_clipboard = [] { return true; },
        .revert =
            [this](const std::string& text, const std::optional<std::string>& app, bool restore) {
              // A record without an application shows as "-", as in "revert:as spoken:-:restore".
              log.push_back("revert:" + text + ":" + app.value_or("-") + ":" +
                            (restore ? "restore" : "keep"));
              // Thrown after the line is logged, so the log shows that the revert was tried.
              if (throws) throw std::runtime_error("boom");
              return revert_answer;
            },
        .revert_history = [this](const std::string& id,
                                 const std::string& text) -> std::optional<state::HistoryEntry> {
          log.push_back("history:" + id + ":" + text);
          // The rewrite saves history.json: never on the task's own (runtime) thread.
          if (!pool.get_executor().running_in_this_thread())
            log.emplace_back("history off the pool");
          if (!entry_exists) return std::nullopt;
          state::HistoryEntry entry;
          entry.id = id;
          entry.text = text;
          return entry;
        },
        .emit_history_updated =
            [this](const state::HistoryEntry& entry) { log.push_back("event:" + entry.text); },
        .show_info_toast = [this](std::string text) { log.push_back("toast:" + text); },
        .log_line = [this](std::string line) { log.push_back("log:" + line); }};
  }
  void undo() { test::run_task(undo_ai_edit(deps())); }

  runtime::ManualClock clock;
  runtime::asio::thread_pool pool{1};
  support::SharedRef<UndoSlot> shared_slot = support::make_shared_ref<UndoSlot>();
  // Must stay below shared_slot: members are initialised in the order of their declaration, and
  // this refers to what shared_slot holds.
  UndoSlot& slot = *shared_slot;
  std::vector<std::string> log;
  RevertResult revert_answer = text::RevertOutcome::reverted;
  bool entry_exists = true;
  bool throws = false;
};

TEST_F(AiEditUndo, OutcomesOfTheRevert) {
  struct Case {
    const char* label;
    RevertResult answer;
    bool entry_exists;
    std::vector<std::string> after_revert;
  };
  const std::string copied_toast = "toast:" + state::t("toast.undoCopied");
  // A copied text adds a toast, because the user has to paste it. A deleted entry ends the run
  // after the history call, with no event. A failed revert never reaches the history, so the entry
  // keeps matching the text left in the field, and the error itself becomes the toast.
  const Case cases[] = {
      {"replaced in place",
       text::RevertOutcome::reverted,
       true,
       {"history:entry:as spoken", "event:as spoken"}},
      {"copied",
       text::RevertOutcome::copied,
       true,
       {"history:entry:as spoken", "event:as spoken", copied_toast}},
      {"entry deleted meanwhile",
       text::RevertOutcome::reverted,
       false,
       {"history:entry:as spoken"}},
      {"revert failed: history unchanged",
       std::unexpected(std::string("no keys")),
       true,
       {"toast:no keys"}},
  };
  for (const auto& c : cases) {
    log.clear();
    revert_answer = c.answer;
    entry_exists = c.entry_exists;
    // Gives this row's record a time of its own; the second advance makes it 10 s old when the
    // undo runs.
    clock.advance(10s);
    set_record();
    clock.advance(10s);
    undo();
    std::vector<std::string> expected{"bar", "revert:as spoken:Editor:restore"};
    expected.insert(expected.end(), c.after_revert.begin(), c.after_revert.end());
    EXPECT_EQ(log, expected) << c.label;
    // The record is used up whatever the outcome, so even a failed revert is not offered again.
    EXPECT_FALSE(slot.can_undo(clock.monotonic_now())) << c.label;
  }
}

TEST_F(AiEditUndo, NothingHappensWithoutAValidRecord) {
  undo();
  EXPECT_TRUE(log.empty()) << "no record";

  set_record();
  // With 29.999 s below still accepted, the two ages enclose the limit of 30 s.
  clock.advance(30'050ms);
  undo();
  EXPECT_TRUE(log.empty()) << "30.05 s old: dropped unseen";
  EXPECT_FALSE(slot.take()) << "taken out all the same";

  set_record(std::nullopt);
  clock.advance(29'999ms);
  undo();
  undo();  // a double click
  // One run's lines only: the first undo emptied the slot, so the second stopped before refreshing
  // the bar.
  EXPECT_EQ(log, (std::vector<std::string>{"bar", "revert:as spoken:-:restore",
                                           "history:entry:as spoken", "event:as spoken"}));
}

// Written through the program's own log, which adds the "[brisel] " prefix once.
TEST_F(AiEditUndo, AFailingRevertIsLogged) {
  throws = true;
  set_record();
  auto with_log = deps();
  with_log.log_line = [](const std::string& line) { support::log_line(line); };
  // Capturing has to begin before the task runs, as the line goes to stderr during it.
  testing::internal::CaptureStderr();
  test::run_task(undo_ai_edit(std::move(with_log)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[brisel] undo AI edit: boom\n");
  // The exception ends the undo at the revert: no history rewrite, no event and no toast follow.
  EXPECT_EQ(log, (std::vector<std::string>{"bar", "revert:as spoken:Editor:restore"}));
}

TEST_F(AiEditUndo, ExpiryDropsOnlyItsOwnRecord) {
  set_record();
  const auto first = clock.monotonic_now();
  clock.advance(5s);
  set_record();  // a newer dictation replaced it
  const auto second = clock.monotonic_now();
  int refreshes = 0;
  // The creation time tells the records apart. This expiry was made for the first one, finds the
  // second in the slot, and so neither drops it nor refreshes the bar.
  test::run_task(expire_undo_task(
      shared_slot, [&] { ++refreshes; }, first, 1ms));
  EXPECT_EQ(refreshes, 0);
  EXPECT_TRUE(slot.can_undo(second));
  test::run_task(expire_undo_task(
      shared_slot, [&] { ++refreshes; }, second, 1ms));
  EXPECT_EQ(refreshes, 1);
  EXPECT_FALSE(slot.can_undo(second));
}

// The expiry runs detached, and the controller that stored the record may be gone by the time
// it fires (the program ending): the expiry keeps the slot it was given.
TEST_F(AiEditUndo, AnExpiryKeepsItsSlotAfterItsMakerLetGo) {
  // Declared before the runtime and thus destroyed after it, because the detached task refers to
  // it.
  std::promise<void> refreshed;
  runtime::Runtime runtime(1, 1);
  // Holds the task outside the block, so that it outlives the maker's reference to the slot.
  std::optional<runtime::Task<void>> expiry;
  {
    const auto made = support::make_shared_ref<UndoSlot>();
    made->store(UndoRecord{.entry_id = "entry",
                           .unpolished = "as spoken",
                           .app_context = std::nullopt,
                           .created_at = clock.monotonic_now()});
    expiry.emplace(expire_undo_task(
        made, [&refreshed] { refreshed.set_value(); }, clock.monotonic_now(), 1ms));
  }
  // Started only now, when `made` is gone: the slot lives on through the task's own reference
  // alone.
  runtime.spawn(std::move(*expiry));
  EXPECT_EQ(refreshed.get_future().wait_for(20s), std::future_status::ready)
      << "the expiry never dropped its record";
}

}  // namespace
}  // namespace brisel::controller
