// A small GTK window at the top left of the screen, the other application of the tap and focus
// tests. It reports on standard output, one line each:
//   READY <window id>          once the window is mapped
//   PRESS <n> / RELEASE <n>    for every press and release of mouse button n inside it
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer) {
  if (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE) {
    print_line((event->type == GDK_BUTTON_PRESS ? "PRESS " : "RELEASE ") +
               std::to_string(event->button));
  }
  return TRUE;
}

gboolean on_mapped(GtkWidget* window, GdkEvent*, gpointer) {
  print_line("READY " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window))));
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Buttons");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(window, "button-press-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(window, "button-release-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
