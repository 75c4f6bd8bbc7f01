#pragma once

#include <string>

#include "auth/browser_sign_in.hpp"
#include "commands/context.hpp"
#include "runtime/asio.hpp"
#include "shell/manifest.hpp"
#include "update/updater.hpp"

namespace brisel::commands {

// The update check over the application state in the context: the manifest's feed and key, the
// running version, the tray rebuild and the "brisel://update" event. The context's state must be
// set and outlive the access.
update::UpdateAccess make_update_access(CommandContext& context, const shell::AppManifest& manifest,
                                        runtime::asio::thread_pool& blocking_pool);

// The browser sign-in of the context's account through the shell's URL opener; the main window
// comes forward on success. The context's account must be set.
auth::BrowserSignIn make_browser_sign_in(CommandContext& context, std::string web_base_url);

// Gives the commands, the tray and the pages the sign-in and the update download. Both must
// outlive every command call: they live as long as the application state.
void set_service_hooks(CommandContext& context, const update::UpdateAccess& updates,
                       std::string web_base_url);

}  // namespace brisel::commands
