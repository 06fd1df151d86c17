// Pictures for the preview tests: PDFs of flat coloured pages, pdftoppm renders read
// back, and the box a colour covers in a picture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fixtures.hpp"
#include "folv/render/rgba_image.hpp"
#include "pdf_file.hpp"

namespace folvane::testing {

// A PDF of `pages` pages of `width` × `height` points, each filled with the RGB colour
// of its entry in `colours` (cycled), components 0 to 1 as text.
inline std::string filled_pdf(std::size_t pages, double width, double height,
                              const std::vector<std::string>& colours = {"1 0 0"}) {
  std::string kids;
  for (std::size_t i = 0; i < pages; ++i) kids += fmt::format("{} 0 R ", 3 + 2 * i);
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages)};
  for (std::size_t i = 0; i < pages; ++i) {
    const std::string content = fmt::format("{} rg 0 0 {} {} re f", colours[i % colours.size()], width, height);
    objects.push_back(
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << >> /Contents {} 0 R >>", width,
                    height, 4 + 2 * i));
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  }
  return folv::pdf::testing::pdf_from_objects(objects);
}

// RGB rows from the top.
struct Raster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgb;

  const unsigned char* at(std::uint32_t x, std::uint32_t y) const {
    return reinterpret_cast<const unsigned char*>(rgb.data()) + (std::size_t{y} * width + x) * 3;
  }
};

inline Raster from_rgba(const folv::render::RgbaImage& image) {
  Raster raster{image.width, image.height, {}};
  for (std::size_t i = 0; i + 4 <= image.pixels.size(); i += 4) {
    raster.rgb.append(reinterpret_cast<const char*>(image.pixels.data() + i), 3);
  }
  return raster;
}

// Page `page` of `pdf` rendered by poppler at `dpi`; empty when it fails.
inline Raster poppler_page(const std::filesystem::path& pdf, int page, int dpi, const std::filesystem::path& dir) {
  const std::filesystem::path out = dir / fmt::format("poppler_{}_{}", page, dpi);
  const auto result = folv::pdf::testing::run_tool(
      fmt::format("pdftoppm -r {} -f {} -l {} -singlefile '{}' '{}'", dpi, page, page, pdf.string(), out.string()));
  if (result.status != 0) return {};
  const std::string ppm = folv::pdf::testing::read_bytes(out.string() + ".ppm");
  std::istringstream in(ppm);
  std::string magic;
  int max = 0;
  Raster raster;
  in >> magic >> raster.width >> raster.height >> max;
  in.get();
  raster.rgb = ppm.substr(static_cast<std::size_t>(in.tellg()));
  return raster;
}

struct Box {
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

// The bounding box of the pixels that are clearly red: the placed page, not the marks.
inline std::optional<Box> red_box(const Raster& raster) {
  std::optional<Box> box;
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    for (std::uint32_t x = 0; x < raster.width; ++x) {
      const unsigned char* p = raster.at(x, y);
      if (p[0] < 200 || p[1] > 60 || p[2] > 60) continue;
      if (!box) box = Box{x, y, x + 1, y + 1};
      box->left = std::min(box->left, x), box->top = std::min(box->top, y);
      box->right = std::max(box->right, x + 1), box->bottom = std::max(box->bottom, y + 1);
    }
  }
  return box;
}

}  // namespace folvane::testing
