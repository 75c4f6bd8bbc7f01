// Another GTK application on the X display, in one of two parts:
//
//   own <CLIPBOARD|PRIMARY> [--stall <target>] <target>=<value>...
//     Takes the selection and offers exactly these targets (GTK adds TARGETS, TIMESTAMP,
//     MULTIPLE and SAVE_TARGETS), as a file manager's copy or a browser's rich text does. A
//     value is the bytes themselves, or "@<n>" for n bytes of a fixed pattern (large data, which
//     GTK sends incrementally). With --stall, the request for that target is never answered and
//     the program answers nothing from then on: an owner that fails midway.
//     Reports: OFFER <target> <type> <format> <length> <hash> for each target, then OWNED;
//     STALLED <target> when it stops; LOST when another program takes the selection.
//
//   read <CLIPBOARD|PRIMARY>
//     Reads every target the selection's owner offers, as a paste would, and exits.
//     Reports: DATA <target> <type> <format> <length> <hash> for each target with data (the
//     meta targets left out), REFUSED <target> for one the owner refuses, then END; EMPTY
//     when nobody owns the selection.
//
// <hash> is the FNV-1a hash of the bytes in hex, so that OFFER and DATA lines of the same content
// are equal after their first word.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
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

void on_get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer) {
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
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
    return read_selection(argv[2]);
  }
  std::fprintf(stderr, "usage: %s own|read CLIPBOARD|PRIMARY [target=value...]\n", argv[0]);
  return 2;
}
