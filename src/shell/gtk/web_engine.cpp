/*
 * Sets one WebKit environment variable unless it already has a value.
 */
#include "shell/gtk/web_engine.hpp"

#include <glib.h>

namespace brisel::shell::gtk {

void prepare_web_engine() { g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE); }

}  // namespace brisel::shell::gtk
