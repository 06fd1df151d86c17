// The page-rendering interface.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <utility>

#include "folv/render/render_error.hpp"
#include "folv/render/rgba_image.hpp"

namespace folv::render {

class Renderer {
 public:
  virtual ~Renderer() = default;

  // Renders page `page` (counted from 1) of the PDF file at `path` at `dpi` dots per
  // inch onto opaque white, with its annotations and form fields. Blocking. The file is
  // drawn as the export reads it: a damaged last revision that the reader passes over
  // for the one before is left out.
  virtual std::expected<RgbaImage, RenderError> render_page(const std::filesystem::path& path, std::uint32_t page,
                                                            std::uint32_t dpi) = 0;

  // Renders as render_page does into `image`, reusing its pixel storage, so that a
  // caller rendering many pages keeps one buffer. On failure the pixels are unspecified.
  // This default renders a new image and moves it in.
  virtual std::expected<void, RenderError> render_page_into(const std::filesystem::path& path, std::uint32_t page,
                                                            std::uint32_t dpi, RgbaImage& image) {
    auto rendered = render_page(path, page, dpi);
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    image = std::move(*rendered);
    return {};
  }
};

}  // namespace folv::render
