/*
 * Remembers which stores have failing saves, so that a run of failures gives one notice and the
 * recovery after it another. Outcomes come in through report_save, which picks the failed or the
 * succeeded path; a notice then goes through tell, which logs it before calling the callback.
 */
#include "state/store_notices.hpp"

#include "support/log.hpp"

namespace brisel::state {

StoreNotices::StoreNotices(Tell tell) : tell_(std::move(tell)) {}

void StoreNotices::tell(const StoreNotice& notice) {
  support::log_line("notice: " + store_notice_log(notice));
  if (tell_) {
    tell_(notice);
  }
}

// Told under the lock, so that a failure and the recovery after it are told in their order.
void StoreNotices::save_failed(const std::filesystem::path& store, const SaveError& error) {
  // tell runs with this lock held and does not take it itself. The callback must not report a save
  // to this object from the same thread, as the mutex is not recursive.
  std::lock_guard lock(mutex_);
  if (failing_.insert(store).second) {
    tell(SavesFailing{error});
  } else {
    support::log_line(save_error_log(error));
  }
}

void StoreNotices::save_succeeded(const std::filesystem::path& store) {
  std::lock_guard lock(mutex_);
  if (failing_.erase(store) > 0) {
    tell(SavesWork{store});
  }
}

void tell_user(StoreNotices* notices, const StoreNotice& notice) {
  if (notices != nullptr) {
    notices->tell(notice);
  } else {
    support::log_line("notice: " + store_notice_log(notice));
  }
}

void report_save(StoreNotices* notices, const std::filesystem::path& store,
                 const std::expected<void, SaveError>& outcome) {
  if (notices == nullptr) {
    if (!outcome) {
      support::log_line(save_error_log(outcome.error()));
    }
  } else if (outcome) {
    notices->save_succeeded(store);
  } else {
    notices->save_failed(store, outcome.error());
  }
}

}  // namespace brisel::state
