// The one gate of every page render: the process-wide renderer under the
// process-wide render lock, and the texts its failures show the front end.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <variant>

#include "folv/render/render_error.hpp"
#include "folv/render/renderer_probe.hpp"
#include "folv/render/rgba_image.hpp"

namespace folv::render {

class RenderFailure {
 public:
  static RenderFailure unavailable(std::string reason) { return RenderFailure(std::move(reason)); }
  static RenderFailure render(RenderError error) { return RenderFailure(std::move(error)); }

  bool is_unavailable() const { return std::holds_alternative<std::string>(value_); }
  // Unavailable: the reason of the renderer state, the whole probe report.
  const std::string& reason() const { return std::get<std::string>(value_); }
  // Render: the error of the render.
  const RenderError& error() const { return std::get<RenderError>(value_); }

  // "renderer_unavailable: {reason}", or the render error's own text.
  std::string message() const;

 private:
  explicit RenderFailure(std::variant<std::string, RenderError> value) : value_(std::move(value)) {}

  std::variant<std::string, RenderError> value_;
};

// Held for the whole of every render_page call through the gate; guards no data.
std::mutex& render_lock();

// Renders through the process-wide renderer, probing for it on the first call.
std::expected<RgbaImage, RenderFailure> render_with_renderer(const std::filesystem::path& path, std::uint32_t page,
                                                             std::uint32_t dpi);

// As render_with_renderer, into `image`, reusing its storage.
std::expected<void, RenderFailure> render_into_with_renderer(const std::filesystem::path& path, std::uint32_t page,
                                                             std::uint32_t dpi, RgbaImage& image);

// The gate over a given renderer state: Unavailable at once without touching the
// lock, else render_page under the render lock.
std::expected<RgbaImage, RenderFailure> render_with(const RendererState& state, const std::filesystem::path& path,
                                                    std::uint32_t page, std::uint32_t dpi);
std::expected<void, RenderFailure> render_into_with(const RendererState& state, const std::filesystem::path& path,
                                                    std::uint32_t page, std::uint32_t dpi, RgbaImage& image);

// The error text a command replies with: the display form when unavailable, else
// "Render failed: {}" around it.
std::string render_error_message(RenderFailure failure);

}  // namespace folv::render
