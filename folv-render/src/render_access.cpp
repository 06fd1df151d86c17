/*
 * Passes page renders to the renderer of a RendererState, one at a time across the process, and
 * turns its errors into RenderFailure. The variants all end in render_into_with, which alone takes
 * the lock.
 */
#include "folv/render/render_access.hpp"

#include <fmt/format.h>

namespace folv::render {

std::string RenderFailure::message() const {
  if (is_unavailable()) return fmt::format("renderer_unavailable: {}", reason());
  return error().message();
}

// The lock is not recursive: a thread that already holds it must not call the render functions
// here.
std::mutex& render_lock() {
  static std::mutex lock;
  return lock;
}

std::expected<void, RenderFailure> render_into_with(const RendererState& state, const std::filesystem::path& path,
                                                    std::uint32_t page, std::uint32_t dpi, RgbaImage& image) {
  // Tested before locking, so an unavailable renderer is reported without waiting for a running
  // render.
  if (!state.is_ready()) return std::unexpected(RenderFailure::unavailable(state.reason()));
  std::lock_guard lock(render_lock());
  auto rendered = state.renderer()->render_page_into(path, page, dpi, image);
  if (!rendered) return std::unexpected(RenderFailure::render(std::move(rendered.error())));
  return {};
}

std::expected<RgbaImage, RenderFailure> render_with(const RendererState& state, const std::filesystem::path& path,
                                                    std::uint32_t page, std::uint32_t dpi) {
  RgbaImage image;
  if (auto rendered = render_into_with(state, path, page, dpi, image); !rendered) {
    return std::unexpected(std::move(rendered.error()));
  }
  return image;
}

std::expected<RgbaImage, RenderFailure> render_with_renderer(const std::filesystem::path& path, std::uint32_t page,
                                                             std::uint32_t dpi) {
  // The state is fetched before the lock is taken, so a first call that has to start the renderer
  // does so outside it.
  return render_with(renderer_state(), path, page, dpi);
}

std::expected<void, RenderFailure> render_into_with_renderer(const std::filesystem::path& path, std::uint32_t page,
                                                             std::uint32_t dpi, RgbaImage& image) {
  return render_into_with(renderer_state(), path, page, dpi, image);
}

std::string render_error_message(RenderFailure failure) {
  // This message already starts with "renderer_unavailable: ", so it gets no second prefix.
  if (failure.is_unavailable()) return failure.message();
  return fmt::format("Render failed: {}", failure.message());
}

}  // namespace folv::render
