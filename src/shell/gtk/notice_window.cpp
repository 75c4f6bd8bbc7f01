#include "shell/gtk/notice_window.hpp"

#include <gtk/gtk.h>

namespace brisel::shell::gtk {
namespace {

// The message's labels can be selected, so that a path in it can be copied.
void make_selectable(GtkWidget* widget, gpointer /*unused*/) {
  if (GTK_IS_LABEL(widget)) {
    gtk_label_set_selectable(GTK_LABEL(widget), TRUE);
  }
}

}  // namespace

void open_notice_window(const std::string& title, const std::string& text) {
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // A window of its own rather than a dialog of a window: the program's windows may all be
  // hidden.
  gtk_window_set_type_hint(GTK_WINDOW(dialog), GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_focus_on_map(GTK_WINDOW(dialog), FALSE);
  gtk_container_foreach(
      GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
      make_selectable, nullptr);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace brisel::shell::gtk
