#include "commands/service_hooks.hpp"

#include <utility>

#include "commands/tray_menu.hpp"
#include "shell/state_bridge.hpp"
#include "state/app_state.hpp"

namespace brisel::commands {
namespace {

// The commands only need to know whether the download worked: the snapshot they answer shows
// the pending update. It keeps the update check it runs. A failure is worded as the answer goes
// to the page, in the UI language of that moment.
runtime::Task<std::expected<void, std::string>> download_pending_update(
    support::SharedRef<const update::UpdateAccess> updates) {
  auto downloaded = co_await update::download_update(*updates);
  if (!downloaded) co_return std::unexpected(update::update_error_text(downloaded.error()));
  co_return std::expected<void, std::string>{};
}

}  // namespace

update::UpdateAccess make_update_access(shell::Shell& shell,
                                        const support::SharedRef<state::AppState>& state,
                                        const shell::AppManifest& manifest,
                                        runtime::asio::thread_pool& blocking_pool) {
  // Without a feed address the check fails with the fetch's own error text.
  std::string feed_url =
      manifest.updater.endpoints.empty() ? std::string() : manifest.updater.endpoints.front();
  // The build-time web site may be plain http only on loopback: such a build is made for the
  // local development service, and only it fetches updates over plain http, from loopback.
  const bool local_service = feed_url.starts_with("http://");
  return update::UpdateAccess{
      .pending = {state, state->pending_update},
      .feed_url = std::move(feed_url),
      .public_key = manifest.updater.pubkey,
      .current_version = manifest.product.version,
      .blocking_pool = blocking_pool,
      .rebuild_tray_menu = [&shell, state] { rebuild_tray_menu(shell, tray_menu_inputs(*state)); },
      .emit_update =
          [&shell](const std::string& payload) { (void)shell.emit("brisel://update", payload); },
      .fetch_rules = {.allow_loopback_http = local_service}};
}

auth::BrowserSignIn make_browser_sign_in(shell::Shell& shell,
                                         support::SharedRef<const auth::AccountAccess> account,
                                         std::string web_base_url) {
  return auth::BrowserSignIn{
      .account = std::move(account),
      .web_base_url = std::move(web_base_url),
      // The opener is GIO's, which belongs to the main thread; the sign-in runs on a worker.
      .open_url = [&shell](const std::string& url) -> std::expected<void, std::string> {
        auto opened = shell.run_on_main_for([&] { return shell.open_url(url); });
        if (!opened) return std::unexpected(std::string("the program is closing"));
        return *opened;
      },
      .show_main_window =
          [&shell] {
            shell::ShellBridge windows(shell);
            state::show_main_window(windows);
          }};
}

void set_service_hooks(CommandHooks& hooks, shell::Shell& shell,
                       support::SharedRef<const auth::AccountAccess> account,
                       support::SharedRef<const update::UpdateAccess> updates,
                       std::string web_base_url) {
  hooks.sign_in = [&shell, account = std::move(account), web_base_url = std::move(web_base_url)]()
      -> runtime::Task<std::expected<void, std::string>> {
    return auth::sign_in_with_browser(make_browser_sign_in(shell, account, web_base_url));
  };
  hooks.download_update = [updates = std::move(updates)] {
    return download_pending_update(updates);
  };
}

}  // namespace brisel::commands
