// A small GTK window with one text field, the receiving application of the X11 text tests.
// Arguments: --class <WM_CLASS class> --text <initial text> --select <start> <end>
//            --text-file <path> (the initial text read from a file, for texts too long for
//            the command line; the field then scrolls, as the window could not hold it)
//            --password (a password entry, its text hidden, in place of the text view)
// The text view has an undo of its own, as an editor's: Ctrl+Z puts back the text and the
// caret as they were before the last user action (a typed key, a paste) that changed the text.
// It reports on standard output, one line each:
//   READY <window id>       once the window is shown and focused
//   TEXT <hex of the text>  whenever the field's text changes
//   KEY <modifiers><name>   for every key press, e.g. "KEY ctrl+shift+v"
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

GtkTextBuffer* buffer = nullptr;
int select_start = -1;
int select_end = -1;

struct Snapshot {
  std::string text;
  int caret = 0;
};
// What each text-changing user action replaced, the latest last.
std::vector<Snapshot> undo_stack;
// The text as the running user action found it.
std::optional<Snapshot> before_action;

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

std::string buffer_text(GtkTextBuffer* of) {
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(of, &start, &end);
  gchar* text = gtk_text_buffer_get_text(of, &start, &end, TRUE);
  std::string copy(text);
  g_free(text);
  return copy;
}

int caret_offset(GtkTextBuffer* of) {
  GtkTextIter caret;
  gtk_text_buffer_get_iter_at_mark(of, &caret, gtk_text_buffer_get_insert(of));
  return gtk_text_iter_get_offset(&caret);
}

void on_changed(GtkTextBuffer* changed, gpointer) {
  print_line("TEXT " + hex(buffer_text(changed).c_str()));
}

// A paste is one user action, as is each typed key; GTK signals only the outermost of nested
// ones.
void on_begin_user_action(GtkTextBuffer* acting, gpointer) {
  before_action = Snapshot{buffer_text(acting), caret_offset(acting)};
}

void on_end_user_action(GtkTextBuffer* acting, gpointer) {
  if (before_action && before_action->text != buffer_text(acting)) {
    undo_stack.push_back(std::move(*before_action));
  }
  before_action.reset();
}

// Puts the last snapshot back, reported as one change.
void undo_last_action() {
  if (buffer == nullptr || undo_stack.empty()) {
    return;
  }
  const Snapshot last = std::move(undo_stack.back());
  undo_stack.pop_back();
  g_signal_handlers_block_by_func(buffer, reinterpret_cast<gpointer>(on_changed), nullptr);
  gtk_text_buffer_set_text(buffer, last.text.c_str(), -1);
  g_signal_handlers_unblock_by_func(buffer, reinterpret_cast<gpointer>(on_changed), nullptr);
  GtkTextIter caret;
  gtk_text_buffer_get_iter_at_offset(buffer, &caret, last.caret);
  gtk_text_buffer_place_cursor(buffer, &caret);
  on_changed(buffer, nullptr);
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
  const guint key = gdk_keyval_to_lower(event->keyval);
  const char* name = gdk_keyval_name(key);
  line += name != nullptr ? name : "?";
  print_line(line);
  const auto modifiers = event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK);
  if (buffer != nullptr && key == GDK_KEY_z && modifiers == GDK_CONTROL_MASK) {
    undo_last_action();
    return TRUE;
  }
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

// The whole content of a file; exits with a message when it cannot be read or is no UTF-8 text.
std::string file_text(const char* path) {
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path, &contents, &length, &error)) {
    std::fprintf(stderr, "cannot read %s: %s\n", path, error->message);
    g_error_free(error);
    std::exit(2);
  }
  std::string text(contents, length);
  g_free(contents);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    std::fprintf(stderr, "%s is not UTF-8 text\n", path);
    std::exit(2);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const char* wm_class = "Brisel-text-field";
  std::string initial;
  bool password = false;
  bool scrolled = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--class") == 0 && i + 1 < argc) {
      wm_class = argv[++i];
    } else if (std::strcmp(argv[i], "--text") == 0 && i + 1 < argc) {
      initial = argv[++i];
    } else if (std::strcmp(argv[i], "--text-file") == 0 && i + 1 < argc) {
      initial = file_text(argv[++i]);
      scrolled = true;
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
    gtk_entry_set_text(GTK_ENTRY(view), initial.c_str());
  } else {
    view = gtk_text_view_new();
    buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    gtk_text_buffer_set_text(buffer, initial.data(), static_cast<gint>(initial.size()));
    g_signal_connect(buffer, "changed", G_CALLBACK(on_changed), nullptr);
    g_signal_connect(buffer, "begin-user-action", G_CALLBACK(on_begin_user_action), nullptr);
    g_signal_connect(buffer, "end-user-action", G_CALLBACK(on_end_user_action), nullptr);
  }
  if (scrolled) {
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroller), view);
    gtk_container_add(GTK_CONTAINER(window), scroller);
  } else {
    gtk_container_add(GTK_CONTAINER(window), view);
  }
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_main();
  return 0;
}
