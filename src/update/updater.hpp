#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/asio.hpp"
#include "state/locked.hpp"
#include "state/pending_update.hpp"
#include "support/shared_ref.hpp"
#include "update/feed.hpp"
#include "update/package_fetch.hpp"

namespace brisel::update {

// Why no update could be had.
enum class UpdateFault : std::uint8_t {
  unavailable,       // this build has no update feed
  feed_unreachable,  // the feed could not be fetched
  feed_status,       // the feed's server answered with a status other than success
  feed_unreadable,   // the feed is no update feed
  download_failed,   // the package could not be fetched
  download_status,   // the package's server answered with a status other than success
  not_verified,      // the key, the signature or the package does not check out
};

// A failed update check or download, kept as what went wrong so that it is worded where it is
// shown: in the UI language of that moment for the page, in English for the log.
struct UpdateError {
  UpdateFault fault = UpdateFault::unavailable;
  long status = 0;     // feed_status, download_status
  std::string detail;  // what the network, the reader or the check said, in English
  bool operator==(const UpdateError&) const = default;
};

// The error's sentence in the current UI language, or in `language`, the detail isolated so that
// it keeps its own direction in a right-to-left sentence.
std::string update_error_text(const UpdateError& error);
std::string update_error_text_in(std::string_view language, const UpdateError& error);

// The same in English without isolates, for the log.
std::string update_error_log(const UpdateError& error);

// The table key of a fault's sentence ("error.updateFeedStatus").
std::string_view update_fault_key(UpdateFault fault);

// What the pages and the tray see of the pending update.
struct UpdateInfo {
  std::string version;
  std::optional<std::string> notes;
  bool operator==(const UpdateInfo&) const = default;
};

// {"version": ..., "notes": ... | null}, compact.
std::string write_update_info_json(const UpdateInfo& info);

UpdateInfo clone_update_info(const state::PendingUpdate& update);

// What the update check needs of the application. The background check runs detached and
// shares it, and through it the pending update's slot; the blocking pool is the runtime's that
// runs the check.
struct UpdateAccess {
  support::SharedRef<state::Locked<std::optional<state::PendingUpdate>>> pending;  // AppState's
  std::string feed_url;         // the web site's /download/latest.json
  std::string public_key;       // base64 of the minisign public-key file; empty: none built in
  std::string current_version;  // the running program's
  runtime::asio::thread_pool& blocking_pool;  // the network work blocks
  std::function<void()> rebuild_tray_menu;
  std::function<void(const std::string& payload_json)> emit_update;  // "brisel://update"
  FetchRules fetch_rules{};  // https only, unless the build is for the local service
  // Set at the way out: a feed check or download in progress ends, failing. Copies share it.
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);

  // Ends every fetch in progress and fails every later one, so that quitting never waits for
  // the network.
  void stop_fetches() const { stopped->store(true); }
};

std::optional<UpdateInfo> pending_update_info(
    state::Locked<std::optional<state::PendingUpdate>>& pending);

// The feed's offer when it is newer than the running version. Blocks.
std::expected<std::optional<FeedEntry>, UpdateError> check_feed(const UpdateAccess& access);

// Downloads the offered package and verifies it against the built-in key and the offer (its
// version and address) before returning it. Blocks.
std::expected<std::string, UpdateError> download_verified(const UpdateAccess& access,
                                                          const FeedEntry& offer);

// Returns the pending update at once when there is one; else checks the feed, downloads and
// verifies a newer package, keeps it as the pending update, rebuilds the tray menu and emits
// "brisel://update". None when no newer version is offered.
runtime::Task<std::expected<std::optional<UpdateInfo>, UpdateError>> download_update(
    const UpdateAccess& access);

// The background check: 20 s after start, then every 6 h; failures are logged.
runtime::Task<void> update_loop(support::SharedRef<const UpdateAccess> access);

}  // namespace brisel::update
