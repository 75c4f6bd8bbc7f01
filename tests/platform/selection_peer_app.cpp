// Another GTK application on the X display, in one of two parts:
//
//   own <CLIPBOARD|PRIMARY> [--stall <target>] [--copy-when-asked <target> <t>=<v>]
//       <target>=<value>...
//     Takes the selection and offers exactly these targets (GTK adds TARGETS, TIMESTAMP,
//     MULTIPLE and SAVE_TARGETS), as a file manager's copy or a browser's rich text does. A
//     value is the bytes themselves, or "@<n>" for n bytes of a fixed pattern (large data, which
//     GTK sends incrementally). With --stall, the request for that target is never answered and
//     the program answers nothing from then on: an owner that fails midway. With
//     --copy-when-asked, the first request for that target is answered only after another
//     program (a connection of its own to the display) has taken the selection with <t>=<v>:
//     the user copies something else while the clipboard is read.
//     Reports: OFFER <target> <type> <format> <length> <hash> for each target, then OWNED;
//     STALLED <target> when it stops; COPIED <t> <type> <format> <length> <hash> once the other
//     program holds the selection; LOST when another program takes the selection.
//
//   own-image <CLIPBOARD|PRIMARY> <width> <height> [photo]
//     Takes the selection with an image, as an image viewer's or a screenshot tool's copy does:
//     GTK offers it in every format gdk-pixbuf can write and encodes it on each request. The
//     image is drawn like a screenshot (gradients, flat areas and lines of dark specks), or with
//     "photo" like a photograph (soft colour fields under sensor noise, which PNG compresses
//     little and slowly: GTK takes about 1.4 s to encode 12 megapixels).
//     Reports: IMAGE <width> <height> <channels> <hash of its pixels>, then OWNED; ASKED
//     <target> as each request for the image comes, before it is encoded; LOST.
//
//   take-over <CLIPBOARD|PRIMARY>
//     A clipboard manager that takes every copy over, so that it outlives the program that made
//     it: whenever another program takes the selection, it reads the text and takes the
//     selection with that text.
//     Reports: WATCHING once it watches; TOOK <text> each time it took the selection over.
//
//   keep
//     A clipboard manager: owns CLIPBOARD_MANAGER and, when a program that quits asks it to keep
//     the clipboard (SAVE_TARGETS), reads the clipboard's text before it answers.
//     Reports: MANAGING once it owns CLIPBOARD_MANAGER; KEPT <text> (or KEPT NO TEXT) for each
//     clipboard it kept.
//
//   read-image <CLIPBOARD|PRIMARY>
//     Reads the selection as an image, as a program that pastes images does, and exits.
//     Reports: IMAGE as above, or NO IMAGE.
//
//   read <CLIPBOARD|PRIMARY>
//     Reads every target the selection's owner offers, as a paste would, and exits.
//     Reports: DATA <target> <type> <format> <length> <hash> for each target with data (the
//     meta targets left out), REFUSED <target> for one the owner refuses, then END; EMPTY
//     when nobody owns the selection.
//
// <hash> is the FNV-1a hash of the bytes in hex, so that OFFER and DATA lines of the same content
// are equal after their first word.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Target {
  std::string name;
  std::string bytes;
};

std::vector<Target> targets;
std::vector<GtkTargetEntry> entries;
int stall_index = -1;
// The copy made when a target is first asked for (--copy-when-asked).
std::string copy_trigger;
Target copy;
std::vector<GtkTargetEntry> copy_entries;

void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string hash(std::string_view bytes) {
  std::uint64_t value = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    value = (value ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string describe(const std::string& target, const std::string& type, int format,
                     std::string_view bytes) {
  return target + " " + type + " " + std::to_string(format) + " " + std::to_string(bytes.size()) +
         " " + hash(bytes);
}

std::string value_bytes(const std::string& value) {
  if (!value.starts_with("@")) {
    return value;
  }
  const auto length = std::stoul(value.substr(1));
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<char>((i * 131 + i / 251) % 256);
  }
  return bytes;
}

GdkAtom selection_atom(const char* name) {
  return std::strcmp(name, "PRIMARY") == 0 ? GDK_SELECTION_PRIMARY : GDK_SELECTION_CLIPBOARD;
}

void on_get_copy(GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
  gtk_selection_data_set(data, gdk_atom_intern(copy.name.c_str(), FALSE), 8,
                         reinterpret_cast<const guchar*>(copy.bytes.data()),
                         static_cast<gint>(copy.bytes.size()));
}

// Another program takes the selection: a second connection to the display, whose clipboard
// GTK serves from this loop as well.
void copy_from_another_program(GdkAtom selection) {
  GdkDisplay* other = gdk_display_open(gdk_display_get_name(gdk_display_get_default()));
  copy_entries.push_back({copy.name.data(), 0, 0});
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(other, selection);
  if (gtk_clipboard_set_with_data(clipboard, copy_entries.data(), 1, on_get_copy, nullptr,
                                  nullptr) == FALSE) {
    std::fprintf(stderr, "the other program could not take the selection\n");
    return;
  }
  print_line("COPIED " + describe(copy.name, copy.name, 8, copy.bytes));
}

void on_get(GtkClipboard* clipboard, GtkSelectionData* data, guint info, gpointer) {
  if (!copy_trigger.empty() && targets[info].name == copy_trigger) {
    copy_trigger.clear();
    copy_from_another_program(gtk_clipboard_get_selection(clipboard));
  }
  if (static_cast<int>(info) == stall_index) {
    print_line("STALLED " + targets[info].name);
    while (true) {
      ::pause();
    }
  }
  const Target& target = targets[info];
  gtk_selection_data_set(data, gdk_atom_intern(target.name.c_str(), FALSE), 8,
                         reinterpret_cast<const guchar*>(target.bytes.data()),
                         static_cast<gint>(target.bytes.size()));
}

void on_clear(GtkClipboard*, gpointer) { print_line("LOST"); }

int own_selection(const char* selection, int argc, char** argv) {
  std::string stall;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--stall" && i + 1 < argc) {
      stall = argv[++i];
      continue;
    }
    if (arg == "--copy-when-asked" && i + 2 < argc) {
      copy_trigger = argv[++i];
      const std::string value = argv[++i];
      const auto equals = value.find('=');
      copy = {value.substr(0, equals), value_bytes(value.substr(equals + 1))};
      continue;
    }
    const auto equals = arg.find('=');
    if (equals == std::string::npos) {
      std::fprintf(stderr, "not a target=value: %s\n", arg.c_str());
      return 2;
    }
    targets.push_back({arg.substr(0, equals), value_bytes(arg.substr(equals + 1))});
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    entries.push_back({targets[i].name.data(), 0, static_cast<guint>(i)});
    if (targets[i].name == stall) {
      stall_index = static_cast<int>(i);
    }
    print_line("OFFER " + describe(targets[i].name, targets[i].name, 8, targets[i].bytes));
  }
  GtkClipboard* clipboard = gtk_clipboard_get(selection_atom(selection));
  if (gtk_clipboard_set_with_data(clipboard, entries.data(), static_cast<guint>(entries.size()),
                                  on_get, on_clear, nullptr) == FALSE) {
    std::fprintf(stderr, "could not take the selection\n");
    return 1;
  }
  print_line("OWNED");
  gtk_main();
  return 0;
}

// The pixels of the image row by row, without the padding at the end of each row.
std::string describe_image(GdkPixbuf* image) {
  const int width = gdk_pixbuf_get_width(image);
  const int height = gdk_pixbuf_get_height(image);
  const int channels = gdk_pixbuf_get_n_channels(image);
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(image));
  const auto* pixels = reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(image));
  const auto row = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  std::string bytes;
  bytes.reserve(row * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    bytes.append(pixels + static_cast<std::size_t>(y) * stride, row);
  }
  return "IMAGE " + std::to_string(width) + " " + std::to_string(height) + " " +
         std::to_string(channels) + " " + hash(bytes);
}

GdkPixbuf* screenshot_like(int width, int height) {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  const int stride = gdk_pixbuf_get_rowstride(image);
  guchar* pixels = gdk_pixbuf_get_pixels(image);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      guchar* pixel = pixels + static_cast<std::ptrdiff_t>(y) * stride + x * 3;
      pixel[0] = static_cast<guchar>(x * 255 / width);
      pixel[1] = static_cast<guchar>(y * 255 / height);
      pixel[2] = static_cast<guchar>(((x / 40 + y / 40) % 2) * 200);
      std::uint32_t mix =
          (static_cast<std::uint32_t>(x) * 2654435761U) ^ (static_cast<std::uint32_t>(y) * 40503U);
      mix = (mix ^ (mix >> 13U)) * 0x5bd1e995U;
      mix ^= mix >> 15U;
      if (x < width / 4 && (y / 20) % 2 == 0 && mix % 4 == 0) {
        pixel[0] = pixel[1] = pixel[2] = 20;
      }
    }
  }
  return image;
}

// Soft fields of colour under noise of up to 16 levels in each channel, as a camera's sensor
// leaves it.
GdkPixbuf* photo_like(int width, int height) {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  const int stride = gdk_pixbuf_get_rowstride(image);
  guchar* pixels = gdk_pixbuf_get_pixels(image);
  std::uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double across = static_cast<double>(x) / width;
      const double down = static_cast<double>(y) / height;
      const std::array<double, 3> field{120 + 80 * std::sin(across * 9 + down * 3),
                                        110 + 70 * std::cos(down * 7 - across * 2),
                                        100 + 60 * std::sin((across + down) * 5)};
      guchar* pixel = pixels + static_cast<std::ptrdiff_t>(y) * stride + x * 3;
      for (std::size_t channel = 0; channel < 3; ++channel) {
        noise = noise * 1664525U + 1013904223U;
        const int grain = static_cast<int>((noise >> 16U) % 33) - 16;
        pixel[channel] =
            static_cast<guchar>(std::clamp(static_cast<int>(field[channel]) + grain, 0, 255));
      }
    }
  }
  return image;
}

// As gtk_clipboard_set_image does, with a report of each request before the image is encoded.
void on_get_image(GtkClipboard*, GtkSelectionData* data, guint, gpointer image) {
  gchar* target = gdk_atom_name(gtk_selection_data_get_target(data));
  print_line(std::string("ASKED ") + target);
  g_free(target);
  gtk_selection_data_set_pixbuf(data, static_cast<GdkPixbuf*>(image));
}

void on_clear_image(GtkClipboard*, gpointer image) {
  print_line("LOST");
  g_object_unref(image);
}

int own_image(const char* selection, int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "photo") == 0)) {
    std::fprintf(stderr, "own-image needs a width and a height, and \"photo\" for a photo\n");
    return 2;
  }
  const int width = std::atoi(argv[0]);
  const int height = std::atoi(argv[1]);
  GdkPixbuf* image = argc == 3 ? photo_like(width, height) : screenshot_like(width, height);
  print_line(describe_image(image));
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_image_targets(list, 0, TRUE);
  gint count = 0;
  GtkTargetEntry* image_entries = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  GtkClipboard* clipboard = gtk_clipboard_get(selection_atom(selection));
  const gboolean taken = gtk_clipboard_set_with_data(
      clipboard, image_entries, static_cast<guint>(count), on_get_image, on_clear_image, image);
  gtk_target_table_free(image_entries, count);
  if (taken == FALSE) {
    std::fprintf(stderr, "could not take the selection\n");
    return 1;
  }
  print_line("OWNED");
  gtk_main();
  return 0;
}

// The window through which this program holds the selection it took over, once it has.
Window taken_with = None;

void on_text_to_take(GtkClipboard* clipboard, const gchar* text, gpointer) {
  if (text == nullptr) {
    return;
  }
  const std::string taken = text;
  gtk_clipboard_set_text(clipboard, taken.c_str(), -1);
  GdkWindow* owner = gdk_selection_owner_get(gtk_clipboard_get_selection(clipboard));
  taken_with = owner != nullptr ? gdk_x11_window_get_xid(owner) : None;
  print_line("TOOK " + taken);
}

void on_owner_change(GtkClipboard* clipboard, GdkEvent* event, gpointer) {
  GdkWindow* owner = event->owner_change.owner;
  if (owner == nullptr || gdk_x11_window_get_xid(owner) == taken_with) {
    return;  // nobody holds it, or we do
  }
  gtk_clipboard_request_text(clipboard, on_text_to_take, nullptr);
}

int take_over(const char* selection) {
  GtkClipboard* clipboard = gtk_clipboard_get(selection_atom(selection));
  g_signal_connect(clipboard, "owner-change", G_CALLBACK(on_owner_change), nullptr);
  // The server is watching for changes on our behalf before we say so.
  gdk_display_sync(gdk_display_get_default());
  print_line("WATCHING");
  gtk_main();
  return 0;
}

// The request to keep the clipboard being answered.
std::optional<XSelectionRequestEvent> save_request;

// Tells the program that asked that its clipboard is kept.
void answer_save() {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = save_request->requestor;
  reply.xselection.selection = save_request->selection;
  reply.xselection.target = save_request->target;
  reply.xselection.property = save_request->property;
  reply.xselection.time = save_request->time;
  Display* display = gdk_x11_get_default_xdisplay();
  // The program that asked may have quit meanwhile.
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  XSendEvent(display, save_request->requestor, False, NoEventMask, &reply);
  XSync(display, False);
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  save_request.reset();
}

void on_text_to_keep(GtkClipboard*, const gchar* text, gpointer) {
  print_line(text != nullptr ? std::string("KEPT ") + text : "KEPT NO TEXT");
  answer_save();
}

// GTK answers SAVE_TARGETS by itself, as a success, whoever owns the selection: the request is
// taken from the X events before GTK sees it.
GdkFilterReturn on_manager_event(GdkXEvent* native, GdkEvent*, gpointer) {
  const auto* event = static_cast<const XEvent*>(native);
  Display* display = gdk_x11_get_default_xdisplay();
  if (event->type != SelectionRequest ||
      event->xselectionrequest.target != XInternAtom(display, "SAVE_TARGETS", False) ||
      save_request) {
    return GDK_FILTER_CONTINUE;
  }
  save_request = event->xselectionrequest;
  gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_text_to_keep, nullptr);
  return GDK_FILTER_REMOVE;
}

int keep() {
  GtkWidget* manager = gtk_invisible_new();
  gtk_widget_realize(manager);
  gdk_window_add_filter(gtk_widget_get_window(manager), on_manager_event, nullptr);
  if (gtk_selection_owner_set(manager, gdk_atom_intern_static_string("CLIPBOARD_MANAGER"),
                              GDK_CURRENT_TIME) == FALSE) {
    std::fprintf(stderr, "could not own CLIPBOARD_MANAGER\n");
    return 1;
  }
  print_line("MANAGING");
  gtk_main();
  return 0;
}

int read_image(const char* selection) {
  GdkPixbuf* image = gtk_clipboard_wait_for_image(gtk_clipboard_get(selection_atom(selection)));
  if (image == nullptr) {
    print_line("NO IMAGE");
    return 0;
  }
  print_line(describe_image(image));
  g_object_unref(image);
  return 0;
}

bool is_meta(const std::string& name) {
  return name == "TARGETS" || name == "TIMESTAMP" || name == "MULTIPLE" || name == "SAVE_TARGETS";
}

int read_selection(const char* selection) {
  GtkClipboard* clipboard = gtk_clipboard_get(selection_atom(selection));
  GdkAtom* offered = nullptr;
  gint count = 0;
  if (gtk_clipboard_wait_for_targets(clipboard, &offered, &count) == FALSE) {
    print_line("EMPTY");
    return 0;
  }
  for (gint i = 0; i < count; ++i) {
    gchar* name = gdk_atom_name(offered[i]);
    const std::string target = name;
    g_free(name);
    if (is_meta(target)) {
      continue;
    }
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, offered[i]);
    const gint length = data != nullptr ? gtk_selection_data_get_length(data) : -1;
    if (length < 0) {
      print_line("REFUSED " + target);
    } else {
      gchar* type = gdk_atom_name(gtk_selection_data_get_data_type(data));
      const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
      print_line("DATA " + describe(target, type, gtk_selection_data_get_format(data),
                                    std::string_view(bytes, static_cast<std::size_t>(length))));
      g_free(type);
    }
    if (data != nullptr) {
      gtk_selection_data_free(data);
    }
  }
  g_free(offered);
  print_line("END");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  if (argc >= 3 && std::strcmp(argv[1], "own") == 0) {
    return own_selection(argv[2], argc - 3, argv + 3);
  }
  if (argc >= 3 && std::strcmp(argv[1], "own-image") == 0) {
    return own_image(argv[2], argc - 3, argv + 3);
  }
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
    return read_selection(argv[2]);
  }
  if (argc == 3 && std::strcmp(argv[1], "read-image") == 0) {
    return read_image(argv[2]);
  }
  if (argc == 2 && std::strcmp(argv[1], "keep") == 0) {
    return keep();
  }
  if (argc == 3 && std::strcmp(argv[1], "take-over") == 0) {
    return take_over(argv[2]);
  }
  std::fprintf(stderr,
               "usage: %s own|own-image|read|read-image|take-over CLIPBOARD|PRIMARY [...] | keep\n",
               argv[0]);
  return 2;
}
