// A two-page file as cairo writes it: a gradient, a translucent fill, a dashed line and
// text on the first page, a filled rectangle on the second.
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>

#include <filesystem>

namespace folv::pdf::testing {

inline void write_cairo_pdf(const std::filesystem::path& path) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 200, 150);
  cairo_t* cr = cairo_create(surface);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 200, 0);
  cairo_pattern_add_color_stop_rgb(gradient, 0, 1, 0, 0);
  cairo_pattern_add_color_stop_rgb(gradient, 1, 0, 0, 1);
  cairo_set_source(cr, gradient);
  cairo_rectangle(cr, 10, 10, 180, 60);
  cairo_fill(cr);
  cairo_pattern_destroy(gradient);
  cairo_set_source_rgba(cr, 0, 0.5, 0, 0.5);
  cairo_arc(cr, 100, 100, 40, 0, 6.283);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.1, 0.2, 0.3);
  cairo_set_line_width(cr, 2);
  const double dashes[] = {4, 2};
  cairo_set_dash(cr, dashes, 2, 0);
  cairo_move_to(cr, 10, 140);
  cairo_line_to(cr, 190, 120);
  cairo_stroke(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 24);
  cairo_move_to(cr, 20, 140);
  cairo_show_text(cr, "Folvane 1");
  cairo_show_page(cr);
  cairo_rectangle(cr, 50, 50, 100, 50);
  cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace folv::pdf::testing
