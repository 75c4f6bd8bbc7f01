#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>

#include "state/store_file.hpp"
#include "state/store_notice.hpp"

namespace brisel::state {

// What the stores tell the user: a file that could not be read and where it is kept, saves of a
// store that fail, and the first save of it that works again. A store's failing saves are told
// once, at the first failure; the next one that works is told once too. Every notice also goes
// to the log, in English. Callable from any thread.
class StoreNotices {
 public:
  // Receives each notice as what happened; it is worded where it is shown.
  using Tell = std::function<void(const StoreNotice& notice)>;

  // Without `tell` the notices only go to the log.
  explicit StoreNotices(Tell tell = {});

  void tell(const StoreNotice& notice);

  // The outcome of one save of the store at `store`: its file or, for the recordings, the audio
  // folder.
  void save_failed(const std::filesystem::path& store, const SaveError& error);
  void save_succeeded(const std::filesystem::path& store);

 private:
  Tell tell_;
  std::mutex mutex_;
  std::set<std::filesystem::path> failing_;
};

// The same for a store that may have no notices (tests run stores without): it logs only.
void tell_user(StoreNotices* notices, const StoreNotice& notice);

// Reports the outcome of a save (none or the save error) of the store at `store`.
void report_save(StoreNotices* notices, const std::filesystem::path& store,
                 const std::expected<void, SaveError>& outcome);

}  // namespace brisel::state
