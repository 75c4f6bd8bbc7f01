/*
 * Draws a microphone with cairo on a transparent square and saves it as a PNG in a folder that it
 * creates when needed. A failure comes back as an error text.
 */
#include "shell/gtk/tray_icon_file.hpp"

#include <cairo.h>
#include <glib/gstdio.h>

#include <cmath>
#include <filesystem>

namespace brisel::shell::gtk {

namespace {

constexpr int icon_size = 44;

void draw_microphone(cairo_t* cr) {
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_set_line_width(cr, 3.2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // The capsule.
  const double x = 16;
  const double y = 6;
  const double w = 12;
  const double h = 21;
  const double r = 6;
  cairo_new_sub_path(cr);
  // With y pointing down, this arc is the top half circle around (22, 12). The next one is the
  // bottom half around (22, 21), and cairo joins them with straight sides.
  cairo_arc(cr, x + r, y + r, r, M_PI, 2 * M_PI);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI);
  cairo_close_path(cr);
  cairo_fill(cr);
  // The stand.
  cairo_arc_negative(cr, 22, 21, 11, M_PI, 0);
  cairo_stroke(cr);
  // The stand's arc is lowest at 21 + 11 = 32, where the stem begins.
  cairo_move_to(cr, 22, 32);
  cairo_line_to(cr, 22, 38);
  cairo_move_to(cr, 16, 38);
  cairo_line_to(cr, 28, 38);
  cairo_stroke(cr);
}

}  // namespace

std::expected<std::string, std::string> write_tray_icon(const std::string& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return std::unexpected("cannot create " + folder);
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, icon_size, icon_size);
  cairo_t* cr = cairo_create(surface);
  draw_microphone(cr);
  cairo_destroy(cr);
  const std::string name = "parlwise-brisel-tray";
  const auto path = std::filesystem::path(folder) / (name + ".png");
  // Cairo objects remember their first error, so a failed surface creation also shows up in this
  // status.
  const auto status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    return std::unexpected("cannot write the tray icon: " +
                           std::string(cairo_status_to_string(status)));
  }
  return name;
}

}  // namespace brisel::shell::gtk
