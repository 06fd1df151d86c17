// Temporary folders and generated PDFs for the render tests.
#pragma once

#include <stdlib.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pdf_text.hpp"

namespace folv::render::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "folv-render-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct Rgb {
  double r, g, b;
};
inline constexpr Rgb kRed{1, 0, 0};
inline constexpr Rgb kBlue{0, 0, 1};

inline constexpr double kA4Width = 595.28;
inline constexpr double kA4Height = 841.89;

// A PDF of `pages` pages of width x height points, each with a filled `colour`
// square from (100, 100) to (200, 200) points, measured from the top left.
inline void write_pdf(const std::filesystem::path& path, Rgb colour, int pages = 1, double width = kA4Width,
                      double height = kA4Height) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
  cairo_t* cr = cairo_create(surface);
  for (int i = 0; i < pages; ++i) {
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    cairo_rectangle(cr, 100, 100, 100, 100);
    cairo_fill(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace folv::render::testing
