// The page-rendering interface.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "folv/render/render_error.hpp"
#include "folv/render/rgba_image.hpp"

namespace folv::render {

class Renderer {
 public:
  virtual ~Renderer() = default;

  // Renders page `page` (counted from 1) of the PDF file at `path` at `dpi` dots per
  // inch onto opaque white, with its annotations and form fields. Blocking.
  virtual std::expected<RgbaImage, RenderError> render_page(const std::filesystem::path& path, std::uint32_t page,
                                                            std::uint32_t dpi) = 0;
};

}  // namespace folv::render
