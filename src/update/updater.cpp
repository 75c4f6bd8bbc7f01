/*
 * Looks for a newer release in the feed, downloads and verifies its package, and keeps it in the
 * shared pending slot, from which later calls are answered without the network. The blocking half,
 * check_feed and then download_verified, runs on the blocking pool and hands errors back as
 * values. The coroutine half stores the result, then tells the tray and the pages, in that order,
 * so that whoever reacts to the news already finds the update in the slot. An error stays a fault
 * with its data until it is put into words for the page or the log.
 */
#include "update/updater.hpp"

#include "runtime/executor.hpp"
#include "state/i18n.hpp"
#include "support/json.hpp"
#include "support/log.hpp"
#include "update/minisign.hpp"
#include "update/package_fetch.hpp"
#include "update/package_verify.hpp"
#include "update/version.hpp"

namespace brisel::update {
namespace {

constexpr std::chrono::seconds kFeedTimeLimit{30};
constexpr std::chrono::minutes kDownloadTimeLimit{10};
constexpr std::size_t kFeedMaxBytes = std::size_t{1024} * 1024;
constexpr std::size_t kPackageMaxBytes = std::size_t{512} * 1024 * 1024;
constexpr std::chrono::seconds kFirstCheck{20};
constexpr std::chrono::hours kCheckInterval{6};

bool is_success(long status) { return status >= 200 && status < 300; }

using CheckResult = std::expected<std::optional<UpdateInfo>, UpdateError>;

std::unexpected<UpdateError> failure(UpdateFault fault, std::string detail = {}) {
  return std::unexpected(UpdateError{.fault = fault, .status = 0, .detail = std::move(detail)});
}

std::unexpected<UpdateError> status_failure(UpdateFault fault, long status) {
  return std::unexpected(UpdateError{.fault = fault, .status = status, .detail = {}});
}

// Both arguments are passed whatever the fault, so a sentence may use either one. A fault without
// a status passes "0", one without a detail an empty text.
std::string words(std::string_view language, const UpdateError& error, bool isolating) {
  return state::t_args_in(language, update_fault_key(error.fault),
                          {{"status", std::to_string(error.status)},
                           {"error", isolating ? state::isolate(error.detail) : error.detail}});
}

// Checks, downloads and verifies; the verified update, none, or the error. Blocks.
std::expected<std::optional<state::PendingUpdate>, UpdateError> fetch_update(
    const UpdateAccess& access) {
  auto offer = check_feed(access);
  if (!offer) return std::unexpected(offer.error());
  // Two levels of emptiness: above, no value means the check failed; here, the check worked and
  // found nothing newer. That is a success holding none, so the background loop does not log it.
  if (!*offer) return std::optional<state::PendingUpdate>{};
  auto bytes = download_verified(access, **offer);
  if (!bytes) return std::unexpected(bytes.error());
  return state::PendingUpdate{(*offer)->version, (*offer)->notes, std::move(*bytes)};
}

}  // namespace

std::string_view update_fault_key(UpdateFault fault) {
  switch (fault) {
    case UpdateFault::unavailable:
      return "error.updateUnavailable";
    case UpdateFault::feed_unreachable:
      return "error.updateFeed";
    case UpdateFault::feed_status:
      return "error.updateFeedStatus";
    case UpdateFault::feed_unreadable:
      return "error.updateFeedInvalid";
    case UpdateFault::download_failed:
      return "error.updateDownload";
    case UpdateFault::download_status:
      return "error.updateDownloadStatus";
    case UpdateFault::not_verified:
      // Shares the return below the switch, so that a value outside the enumerators still gets a
      // key. Without a default label, compilers can warn when a new fault is not handled here.
      break;
  }
  return "error.updateVerify";
}

std::string update_error_text(const UpdateError& error) {
  return update_error_text_in(state::current_ui_language(), error);
}

std::string update_error_text_in(std::string_view language, const UpdateError& error) {
  return words(language, error, true);
}

std::string update_error_log(const UpdateError& error) { return words("en", error, false); }

std::string write_update_info_json(const UpdateInfo& info) {
  support::Json json = support::Json::object();
  json["version"] = info.version;
  // Absent notes become null, while notes that are present but empty stay "", so a reader can tell
  // the two apart.
  json["notes"] = info.notes ? support::Json(*info.notes) : support::Json(nullptr);
  return json.dump();
}

// Leaves the package bytes behind: they can run to hundreds of megabytes, and the pages need just
// the version and the notes.
UpdateInfo clone_update_info(const state::PendingUpdate& update) {
  return UpdateInfo{update.version, update.notes};
}

std::optional<UpdateInfo> pending_update_info(
    state::Locked<std::optional<state::PendingUpdate>>& pending) {
  // The copy is made inside the callback, so no reference into the slot outlives the access to it.
  return pending.with([](const std::optional<state::PendingUpdate>& update) {
    return update ? std::optional<UpdateInfo>(clone_update_info(*update)) : std::nullopt;
  });
}

std::expected<std::optional<FeedEntry>, UpdateError> check_feed(const UpdateAccess& access) {
  if (access.feed_url.empty()) return failure(UpdateFault::unavailable);
  const auto fetched = fetch(access.feed_url, "application/json", access.fetch_rules,
                             kFeedTimeLimit, kFeedMaxBytes, *access.stopped);
  if (!fetched) return failure(UpdateFault::feed_unreachable, fetched.error());
  if (!is_success(fetched->status)) {
    return status_failure(UpdateFault::feed_status, fetched->status);
  }
  auto entry = read_update_feed(fetched->body);
  if (!entry) return failure(UpdateFault::feed_unreadable, entry.error());
  const auto order = compare_versions(entry->version, access.current_version);
  if (!order) {
    return failure(UpdateFault::not_verified, "the running version is not a semantic version");
  }
  // An equal or older offer counts as none, which rules out reinstalling and downgrading. With
  // 0.6.0 running, 0.6.0 gives 0 and 0.5.9 gives -1, both none; 0.6.1 gives 1 and is offered.
  // 0.6.0+2 is none as well, since the build part does not count.
  if (*order <= 0) return std::optional<FeedEntry>{};
  return std::optional<FeedEntry>(std::move(*entry));
}

std::expected<std::string, UpdateError> download_verified(const UpdateAccess& access,
                                                          const FeedEntry& offer) {
  // Without a usable key nothing is downloaded: no update could be installed anyway.
  const auto key = read_public_key(access.public_key);
  if (!key) return failure(UpdateFault::not_verified, key.error());
  // Read before the download for the same reason as the key: a malformed signature then costs no
  // package transfer.
  const auto signature = read_signature(offer.signature);
  if (!signature) return failure(UpdateFault::not_verified, signature.error());
  auto fetched = fetch(offer.url, "application/octet-stream", access.fetch_rules,
                       kDownloadTimeLimit, kPackageMaxBytes, *access.stopped);
  if (!fetched) return failure(UpdateFault::download_failed, fetched.error());
  if (!is_success(fetched->status)) {
    return status_failure(UpdateFault::download_status, fetched->status);
  }
  if (auto verified = verify_package(*key, *signature, offer, fetched->body); !verified) {
    return failure(UpdateFault::not_verified, verified.error());
  }
  // The explicit move matters: a member of a local is not moved from implicitly on return, so the
  // whole package would be copied.
  return std::move(fetched->body);
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited where made
runtime::Task<CheckResult> download_update(const UpdateAccess& access) {
  if (auto pending = pending_update_info(*access.pending)) co_return std::move(pending);
  // The lambda holds access by reference while a pool thread uses it. The caller must therefore
  // keep access alive until this task has finished.
  auto fetching =
      runtime::run_blocking(access.blocking_pool, [&access] { return fetch_update(access); });
  auto fetched = co_await std::move(fetching);
  if (!fetched) co_return std::unexpected(std::move(fetched.error()));
  if (!*fetched) co_return std::optional<UpdateInfo>{};
  // Copied before the move below, which takes the version and the notes out of fetched together
  // with the package.
  const UpdateInfo info = clone_update_info(**fetched);
  access.pending->with(
      // clang-tidy 16 reports this lambda as a parameter of the coroutine.
      // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
      [&](std::optional<state::PendingUpdate>& slot) { slot = std::move(**fetched); });
  access.rebuild_tray_menu();
  access.emit_update(write_update_info_json(info));
  co_return std::optional<UpdateInfo>(info);
}

// Takes the reference by value, so the coroutine's own frame keeps the access object alive while
// the loop runs detached. The loop has no exit of its own; a cancelled wait throws out of the
// co_await and ends it.
runtime::Task<void> update_loop(support::SharedRef<const UpdateAccess> access) {
  runtime::asio::steady_timer timer(co_await runtime::asio::this_coro::executor, kFirstCheck);
  while (true) {
    co_await timer.async_wait(runtime::asio::use_awaitable);
    auto checking = download_update(*access);
    const auto result = co_await std::move(checking);
    if (!result) support::log_line("update check failed: " + update_error_log(result.error()));
    // Counted from the end of a check, not its start: after a download of five minutes the next
    // check begins 6 h 5 min after this one began. While an update is pending, a round returns
    // from the slot without reading the feed.
    timer.expires_after(kCheckInterval);
  }
}

}  // namespace brisel::update
