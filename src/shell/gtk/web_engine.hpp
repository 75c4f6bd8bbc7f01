#pragma once

namespace brisel::shell::gtk {

// Sets up how the web engine draws, before anything starts it (and before other threads run:
// it changes the environment the engine's processes inherit). The pages are small, mostly
// static and partly transparent, so they are drawn without the engine's accelerated
// compositing: under a software GL driver that path alone costs about 120 MiB in the web
// process and most of its idle CPU. A value the user set already is left as it is.
void prepare_web_engine();

}  // namespace brisel::shell::gtk
