#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/asio.hpp"
#include "state/locked.hpp"
#include "state/pending_update.hpp"
#include "update/feed.hpp"
#include "update/package_fetch.hpp"

namespace brisel::update {

// What the pages and the tray see of the pending update.
struct UpdateInfo {
  std::string version;
  std::optional<std::string> notes;
  bool operator==(const UpdateInfo&) const = default;
};

// {"version": ..., "notes": ... | null}, compact.
std::string write_update_info_json(const UpdateInfo& info);

UpdateInfo clone_update_info(const state::PendingUpdate& update);

// What the update check needs of the application.
struct UpdateAccess {
  state::Locked<std::optional<state::PendingUpdate>>& pending;  // AppState's slot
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

// The feed's offer when it is newer than the running version; the error is the text for the
// page or the log. Blocks.
std::expected<std::optional<FeedEntry>, std::string> check_feed(const UpdateAccess& access);

// Downloads the offered package and verifies it against the built-in key and the offer (its
// version and address) before returning it. Blocks.
std::expected<std::string, std::string> download_verified(const UpdateAccess& access,
                                                          const FeedEntry& offer);

// Returns the pending update at once when there is one; else checks the feed, downloads and
// verifies a newer package, keeps it as the pending update, rebuilds the tray menu and emits
// "brisel://update". None when no newer version is offered.
runtime::Task<std::expected<std::optional<UpdateInfo>, std::string>> download_update(
    const UpdateAccess& access);

// The background check: 20 s after start, then every 6 h; failures are logged.
runtime::Task<void> update_loop(const UpdateAccess& access);

}  // namespace brisel::update
