/*
 * Keeps at most one undo record behind a mutex, so that calls from several threads see whole
 * records and a taken record is handed out once.
 */
#include "controller/undo_record.hpp"

#include <utility>

namespace brisel::controller {

void UndoSlot::store(UndoRecord record) {
  std::lock_guard lock(mutex_);
  record_ = std::move(record);
}

std::optional<UndoRecord> UndoSlot::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(record_, std::nullopt);
}

bool UndoSlot::drop_if_created_at(runtime::MonotonicTime created_at) {
  std::lock_guard lock(mutex_);
  if (!record_ || record_->created_at != created_at) {
    return false;
  }
  record_.reset();
  return true;
}

bool UndoSlot::can_undo(runtime::MonotonicTime now) const {
  std::lock_guard lock(mutex_);
  // The limit itself is excluded: 29 s is true, 30 s is false.
  return record_.has_value() && now - record_->created_at < undo_offer_lifetime;
}

}  // namespace brisel::controller
