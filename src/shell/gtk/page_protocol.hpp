#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/ipc.hpp"
#include "shell/page_assets.hpp"
#include "shell/shell.hpp"

namespace brisel::shell::gtk {

// How the pages reach the program: the "brisel" scheme serves the embedded assets, a
// script-message handler named "brisel" carries calls, and the navigation policy keeps every
// view on the program's own pages.

using Dispatch = std::function<void(CommandCall, Responder)>;

// Answers one request of the "brisel" scheme from the assets; other hosts and unknown paths
// fail as not found.
void serve_scheme_request(WebKitURISchemeRequest* request, const PageAssets& assets);

// Reads one script message of a page and hands the call to the dispatcher. The reply is made
// on the main thread of `shell`, whatever thread answers the call.
void receive_script_message(JSCValue* message, WebKitScriptMessageReply* reply, CallOrigin origin,
                            Shell& shell, const Dispatch& dispatch);

// Connects the navigation policy to a view: navigation to anything but the program's own pages
// is refused, and no page opens a window.
void keep_view_on_own_pages(WebKitWebView* view);

// Whether the page a view shows is one of the program's own; never for a page not yet made.
[[nodiscard]] bool shows_own_page(WebKitWebView* view);

}  // namespace brisel::shell::gtk
