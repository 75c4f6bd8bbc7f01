#pragma once

#include <string>

#include "auth/account_access.hpp"
#include "auth/browser_sign_in.hpp"
#include "commands/context.hpp"
#include "runtime/asio.hpp"
#include "shell/manifest.hpp"
#include "shell/shell.hpp"
#include "state/app_state.hpp"
#include "support/shared_ref.hpp"
#include "update/updater.hpp"

namespace brisel::commands {

// The update check over the application state, which it shares: the manifest's feed and key,
// the running version, the tray rebuild and the "brisel://update" event.
update::UpdateAccess make_update_access(shell::Shell& shell,
                                        const support::SharedRef<state::AppState>& state,
                                        const shell::AppManifest& manifest,
                                        runtime::asio::thread_pool& blocking_pool);

// The browser sign-in of the account through the shell's URL opener; the main window comes
// forward on success.
auth::BrowserSignIn make_browser_sign_in(shell::Shell& shell,
                                         support::SharedRef<const auth::AccountAccess> account,
                                         std::string web_base_url);

// Gives the commands, the tray and the pages the sign-in and the update download; each hook
// shares the account or the update check it works with.
void set_service_hooks(CommandHooks& hooks, shell::Shell& shell,
                       support::SharedRef<const auth::AccountAccess> account,
                       support::SharedRef<const update::UpdateAccess> updates,
                       std::string web_base_url);

}  // namespace brisel::commands
