#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/clock.hpp"
#include "state/dictation_kinds.hpp"

namespace brisel::controller {

// How long the bar offers to undo the AI edit of the last dictation.
inline constexpr std::chrono::seconds undo_offer_lifetime{30};

// What undoing the AI edit of the last dictation needs: its history entry, the text before the
// edit and where it went.
struct UndoRecord {
  std::string entry_id;
  std::string unpolished;
  std::optional<state::AppContext> app_context;
  runtime::MonotonicTime created_at;
};

// The undo record of the last dictation, and the generation that stops a running auto-learn
// watcher. One instance lives as long as the controller.
class UndoSlot {
 public:
  // Replaces the record; the previous one is gone.
  void store(UndoRecord record);
  // Takes the record out; none when there was none.
  std::optional<UndoRecord> take();
  // Drops the record set at `created_at`, and only that one; true when it was dropped.
  bool drop_if_created_at(runtime::MonotonicTime created_at);
  // True while a record younger than the offer's lifetime is kept.
  [[nodiscard]] bool can_undo(runtime::MonotonicTime now) const;
  // Raises the learn generation and answers the new value.
  std::uint64_t next_learn_generation() { return ++learn_generation_; }
  [[nodiscard]] std::uint64_t learn_generation() const { return learn_generation_.load(); }

 private:
  mutable std::mutex mutex_;
  std::optional<UndoRecord> record_;
  std::atomic<std::uint64_t> learn_generation_{0};
};

}  // namespace brisel::controller
