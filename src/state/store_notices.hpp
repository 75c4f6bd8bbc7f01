#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace brisel::state {

// What the stores tell the user, in words: a file that could not be read and where it is kept,
// saves of a store that fail, and the first save of it that works again. A store's failing saves
// are told once, at the first failure; the next one that works is told once too. Every notice
// also goes to the log. Callable from any thread.
class StoreNotices {
 public:
  using Tell = std::function<void(const std::string& text)>;

  // Without `tell` the notices only go to the log.
  explicit StoreNotices(Tell tell = {});

  void tell(const std::string& text);

  // The outcome of one save of the store at `store`: its file or, for the recordings, the audio
  // folder. `error` is the localized save error, which names the file.
  void save_failed(const std::filesystem::path& store, const std::string& error);
  void save_succeeded(const std::filesystem::path& store);

 private:
  Tell tell_;
  std::mutex mutex_;
  std::set<std::filesystem::path> failing_;
};

// The same for a store that may have no notices (tests run stores without): it logs only.
void tell_user(StoreNotices* notices, const std::string& text);

// Reports the outcome of a save (none or the localized save error) of the store at `store`.
void report_save(StoreNotices* notices, const std::filesystem::path& store,
                 const std::expected<void, std::string>& outcome);

}  // namespace brisel::state
