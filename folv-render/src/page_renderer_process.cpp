/*
 * Renders pages through a helper process. start_page_renderer probes the helper and hands out a
 * PageRendererProcess only if it answers ready; render_page_into then sends one request per page
 * and decodes the reply while the canvas still holds the pixels.
 */
#include "folv/render/page_renderer_process.hpp"

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "page_render_protocol.hpp"

namespace folv::render {

std::expected<RgbaImage, RenderError> PageRendererProcess::render_page(const std::filesystem::path& path,
                                                                       std::uint32_t page, std::uint32_t dpi) {
  RgbaImage image;
  if (auto rendered = render_page_into(path, page, dpi, image); !rendered) {
    return std::unexpected(std::move(rendered.error()));
  }
  return image;
}

std::expected<void, RenderError> PageRendererProcess::render_page_into(const std::filesystem::path& path,
                                                                       std::uint32_t page, std::uint32_t dpi,
                                                                       RgbaImage& image) {
  // The pixels are taken off the canvas before another request can draw on it.
  std::expected<void, RenderError> read = std::unexpected(RenderError::other("the page renderer did not reply"));
  auto reply = process_->call(render_request({path, page, dpi}), [&](std::string_view reply, std::span<const char> canvas) {
    read = read_render_reply(reply, canvas, image);
  });
  // A failed exchange is reported with the path and page added. Errors the helper itself sent are
  // in `read` and pass through unchanged; `read` starts as an error, so it never claims success
  // unless a reply was decoded.
  if (!reply) {
    return std::unexpected(RenderError::other(
        fmt::format("{}: page {}: {}", core::text::utf8_lossy(path.native()), page, reply.error())));
  }
  return read;
}

// On failure the renderer is null, the report says why, and the local process object is destroyed
// on return. On success that same probed process moves into the renderer.
PageRendererStart start_page_renderer(const std::filesystem::path& program, io::HelperLimits limits) {
  auto process = std::make_unique<io::HelperProcess>("the page renderer", program, limits);
  auto reply = process->call(probe_request());
  if (!reply) return {nullptr, fmt::format("{}\nRESULT: renderer unavailable\n", reply.error())};
  auto probe = read_probe_reply(*reply);
  if (!probe) return {nullptr, "the page renderer's reply does not read\nRESULT: renderer unavailable\n"};
  if (!probe->ready) return {nullptr, std::move(probe->report)};
  return {std::make_unique<PageRendererProcess>(std::move(process)), std::move(probe->report)};
}

}  // namespace folv::render
