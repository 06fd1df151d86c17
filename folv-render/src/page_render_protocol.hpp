// The requests and replies between the program and its page renderer process
// (helper/page_renderer.cpp): probe the library, or render one page.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "folv/render/render_error.hpp"
#include "folv/render/rgba_image.hpp"
#include "pixel_size.hpp"

namespace folv::render {

enum class PageRequest : std::uint8_t { Probe = 1, Render = 2 };

struct ProbeReply {
  bool ready = false;
  std::string report;
};

struct RenderRequest {
  std::filesystem::path path;
  std::uint32_t page = 0;
  std::uint32_t dpi = 0;
};

std::string probe_request();
std::string render_request(const RenderRequest& request);
// The request's kind and, for Render, what to render; none for bytes no request reads as.
std::optional<PageRequest> request_kind(std::string_view request);
std::optional<RenderRequest> read_render_request(std::string_view request);

std::string probe_reply(const ProbeReply& reply);
std::optional<ProbeReply> read_probe_reply(std::string_view reply);

// A page's reply: its size, its pixels on the helper's canvas; or its error.
std::string render_reply(const std::expected<PixelSize, RenderError>& rendered);
// The page into `image` from the reply and the canvas; a reply that does not read is an
// Other error.
std::expected<void, RenderError> read_render_reply(std::string_view reply, std::span<const char> canvas,
                                                   RgbaImage& image);

}  // namespace folv::render
