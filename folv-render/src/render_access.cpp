#include "folv/render/render_access.hpp"

#include <fmt/format.h>

namespace folv::render {

std::string RenderFailure::message() const {
  if (is_unavailable()) return fmt::format("renderer_unavailable: {}", reason());
  return error().message();
}

std::mutex& render_lock() {
  static std::mutex lock;
  return lock;
}

std::expected<RgbaImage, RenderFailure> render_with(const RendererState& state, const std::filesystem::path& path,
                                                    std::uint32_t page, std::uint32_t dpi) {
  if (!state.is_ready()) return std::unexpected(RenderFailure::unavailable(state.reason()));
  std::lock_guard lock(render_lock());
  auto image = state.renderer()->render_page(path, page, dpi);
  if (!image) return std::unexpected(RenderFailure::render(std::move(image.error())));
  return std::move(*image);
}

std::expected<RgbaImage, RenderFailure> render_with_renderer(const std::filesystem::path& path, std::uint32_t page,
                                                             std::uint32_t dpi) {
  return render_with(renderer_state(), path, page, dpi);
}

std::string render_error_message(RenderFailure failure) {
  if (failure.is_unavailable()) return failure.message();
  return fmt::format("Render failed: {}", failure.message());
}

}  // namespace folv::render
