// A data race of the project's own code where a GTK program runs most of it: a callback of
// GLib's main loop writes what another thread writes. The thread sanitizer must report it with
// the suppressions of tests/tsan.supp in force: every stack of the callback's side runs through
// the loop's dispatch inside GLib, so a suppression that names GLib by any frame hides it.
#include <glib.h>

#include <thread>

namespace {

int written_by_both = 0;  // NOLINT: the unguarded value under test

void write_value() { written_by_both += 1; }

gboolean write_from_callback(gpointer loop) {
  write_value();
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  std::thread writer(write_value);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_idle_add(&write_from_callback, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  writer.join();
  return 0;
}
