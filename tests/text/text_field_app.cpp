// A small GTK window with one text field, the receiving application of the X11 text tests.
// Arguments: --class <WM_CLASS class> --text <initial text> --select <start> <end>
//            --password (a password entry, its text hidden, in place of the text view)
// It reports on standard output, one line each:
//   READY <window id>       once the window is shown and focused
//   TEXT <hex of the text>  whenever the field's text changes
//   KEY <modifiers><name>   for every key press, e.g. "KEY ctrl+shift+v"
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

GtkTextBuffer* buffer = nullptr;
int select_start = -1;
int select_end = -1;

void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string hex(const char* text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    out.push_back(digits[byte >> 4U]);
    out.push_back(digits[byte & 0xFU]);
  }
  return out;
}

void on_changed(GtkTextBuffer* changed, gpointer) {
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(changed, &start, &end);
  gchar* text = gtk_text_buffer_get_text(changed, &start, &end, TRUE);
  print_line("TEXT " + hex(text));
  g_free(text);
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer) {
  std::string line = "KEY ";
  if ((event->state & GDK_CONTROL_MASK) != 0U) {
    line += "ctrl+";
  }
  if ((event->state & GDK_SHIFT_MASK) != 0U) {
    line += "shift+";
  }
  if ((event->state & GDK_MOD1_MASK) != 0U) {
    line += "alt+";
  }
  const char* name = gdk_keyval_name(gdk_keyval_to_lower(event->keyval));
  line += name != nullptr ? name : "?";
  print_line(line);
  return FALSE;
}

gboolean on_mapped(GtkWidget* window, GdkEvent*, gpointer) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  gdk_window_focus(gdk_window, GDK_CURRENT_TIME);
  if (select_start >= 0 && buffer != nullptr) {
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_iter_at_offset(buffer, &start, select_start);
    gtk_text_buffer_get_iter_at_offset(buffer, &end, select_end);
    gtk_text_buffer_select_range(buffer, &start, &end);
  }
  print_line("READY " + std::to_string(GDK_WINDOW_XID(gdk_window)));
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  const char* wm_class = "Brisel-text-field";
  const char* initial = "";
  bool password = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--class") == 0 && i + 1 < argc) {
      wm_class = argv[++i];
    } else if (std::strcmp(argv[i], "--text") == 0 && i + 1 < argc) {
      initial = argv[++i];
    } else if (std::strcmp(argv[i], "--select") == 0 && i + 2 < argc) {
      select_start = std::atoi(argv[++i]);
      select_end = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--password") == 0) {
      password = true;
    }
  }
  gdk_set_allowed_backends("x11");
  gdk_set_program_class(wm_class);
  gtk_init(&argc, &argv);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Text field");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 200);
  GtkWidget* view = nullptr;
  if (password) {
    view = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(view), FALSE);
    gtk_entry_set_text(GTK_ENTRY(view), initial);
  } else {
    view = gtk_text_view_new();
    buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    gtk_text_buffer_set_text(buffer, initial, -1);
    g_signal_connect(buffer, "changed", G_CALLBACK(on_changed), nullptr);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_main();
  return 0;
}
