#include "shell/gtk/exit_signals.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>

namespace brisel::shell::gtk {

ExitSignals::ExitSignals(Handler handler) : handler_(std::move(handler)) {
  constexpr std::array<int, 3> signals{SIGTERM, SIGINT, SIGHUP};
  for (std::size_t i = 0; i < signals.size(); ++i) {
    watches_[i] = Watch{this, signals[i], 0};
    watches_[i].source = g_unix_signal_add(signals[i], &ExitSignals::on_signal, &watches_[i]);
  }
}

ExitSignals::~ExitSignals() {
  for (const auto& watch : watches_) {
    if (watch.source != 0) {
      g_source_remove(watch.source);
    }
  }
}

int ExitSignals::exit_status(int signal) { return 128 + signal; }

int ExitSignals::on_signal(void* data) {
  const auto* watch = static_cast<const Watch*>(data);
  watch->owner->handler_(watch->signal);
  // Watching goes on: a second signal while the program ends finds the same handler.
  return G_SOURCE_CONTINUE;
}

}  // namespace brisel::shell::gtk
