#include "state/store_notices.hpp"

#include "state/i18n.hpp"
#include "support/log.hpp"

namespace brisel::state {

StoreNotices::StoreNotices(Tell tell) : tell_(std::move(tell)) {}

void StoreNotices::tell(const std::string& text) {
  support::log_line("notice: " + text);
  if (tell_) {
    tell_(text);
  }
}

// Told under the lock, so that a failure and the recovery after it are told in their order.
void StoreNotices::save_failed(const std::filesystem::path& store, const std::string& error) {
  std::lock_guard lock(mutex_);
  if (failing_.insert(store).second) {
    tell(t_args("notice.savesFailing", {{"error", error}}));
  } else {
    support::log_line(error);
  }
}

void StoreNotices::save_succeeded(const std::filesystem::path& store) {
  std::lock_guard lock(mutex_);
  if (failing_.erase(store) > 0) {
    tell(t_args("notice.savesWork", {{"file", store.string()}}));
  }
}

void tell_user(StoreNotices* notices, const std::string& text) {
  if (notices != nullptr) {
    notices->tell(text);
  } else {
    support::log_line("notice: " + text);
  }
}

void report_save(StoreNotices* notices, const std::filesystem::path& store,
                 const std::expected<void, std::string>& outcome) {
  if (notices == nullptr) {
    if (!outcome) {
      support::log_line(outcome.error());
    }
  } else if (outcome) {
    notices->save_succeeded(store);
  } else {
    notices->save_failed(store, outcome.error());
  }
}

}  // namespace brisel::state
