/*
 * Turns probe and render requests, and their replies, into byte messages and back. Each writer has
 * a reader that takes the same fields in the same order, so the two must be changed together. A
 * page's pixels are not in the reply: it carries only the size, and read_render_reply copies the
 * pixels from the canvas passed beside it. Readers return nothing, or an Other error, when a field
 * is absent.
 */
#include "page_render_protocol.hpp"

#include "folv/io/helper_channel.hpp"

namespace folv::render {

using io::MessageReader;
using io::MessageWriter;

std::string probe_request() { return MessageWriter().number(PageRequest::Probe).take(); }

// The path goes last, in its native form without conversion, so a name that is not valid UTF-8
// keeps its bytes.
std::string render_request(const RenderRequest& request) {
  return MessageWriter()
      .number(PageRequest::Render)
      .number(request.page)
      .number(request.dpi)
      .text(request.path.native())
      .take();
}

std::optional<PageRequest> request_kind(std::string_view request) {
  auto kind = MessageReader(request).number<PageRequest>();
  // An empty optional differs from both kinds, so a message too short for a kind ends here like an
  // unknown number.
  if (kind != PageRequest::Probe && kind != PageRequest::Render) return std::nullopt;
  return kind;
}

std::optional<RenderRequest> read_render_request(std::string_view request) {
  MessageReader reader(request);
  if (reader.number<PageRequest>() != PageRequest::Render) return std::nullopt;
  auto page = reader.number<std::uint32_t>();
  auto dpi = reader.number<std::uint32_t>();
  auto path = reader.text();
  // The fields are read first and checked together; one absent field refuses the whole request.
  if (!page || !dpi || !path) return std::nullopt;
  return RenderRequest{std::filesystem::path(std::string(*path)), *page, *dpi};
}

std::string probe_reply(const ProbeReply& reply) {
  return MessageWriter().number<std::uint8_t>(reply.ready).text(reply.report).take();
}

std::optional<ProbeReply> read_probe_reply(std::string_view reply) {
  MessageReader reader(reply);
  auto ready = reader.number<std::uint8_t>();
  auto report = reader.text();
  if (!ready || !report) return std::nullopt;
  // Any non-zero byte counts as ready.
  return ProbeReply{*ready != 0, std::string(*report)};
}

// A page: 1, its width and height (its pixels on the canvas); an error: 0, its kind,
// sizes and texts.
std::string render_reply(const std::expected<PixelSize, RenderError>& rendered) {
  if (!rendered) {
    const RenderError& error = rendered.error();
    // All five fields are written whatever the kind, so the reader can use one fixed layout; those
    // a kind does not use are ignored there.
    return MessageWriter()
        .number<std::uint8_t>(0)
        .number(error.kind())
        .number(error.width())
        .number(error.height())
        .text(error.text())
        .text(error.error())
        .take();
  }
  return MessageWriter()
      .number<std::uint8_t>(1)
      .number(static_cast<std::uint32_t>(rendered->width))
      .number(static_cast<std::uint32_t>(rendered->height))
      .take();
}

std::expected<void, RenderError> read_render_reply(std::string_view reply, std::span<const char> canvas,
                                                   RgbaImage& image) {
  const auto unreadable = [] { return std::unexpected(RenderError::other("the page renderer's reply does not read")); };
  MessageReader reader(reply);
  auto ok = reader.number<std::uint8_t>();
  if (!ok) return unreadable();
  if (*ok == 0) {
    auto kind = reader.number<RenderError::Kind>();
    auto width = reader.number<std::uint32_t>();
    auto height = reader.number<std::uint32_t>();
    auto text = reader.text();
    auto detail = reader.text();
    if (!kind || !width || !height || !text || !detail) return unreadable();
    // Rebuilds the error from only the fields its kind uses. A number outside the enumeration
    // matches no case and falls out to the unreadable error below.
    switch (*kind) {
      case RenderError::Kind::PageOutOfRange: return std::unexpected(RenderError::page_out_of_range());
      case RenderError::Kind::RenderSize: return std::unexpected(RenderError::render_size(*width, *height));
      case RenderError::Kind::CannotOpen:
        return std::unexpected(RenderError::cannot_open(std::string(*text), std::string(*detail)));
      case RenderError::Kind::Other: return std::unexpected(RenderError::other(std::string(*text)));
    }
    return unreadable();
  }
  auto width = reader.number<std::uint32_t>();
  auto height = reader.number<std::uint32_t>();
  if (!width || !height) return unreadable();
  // Four bytes a pixel: a 2x3 page takes 24. The canvas may be longer, and only its leading bytes
  // are copied.
  const std::uint64_t size = std::uint64_t{*width} * *height * 4;
  if (size > canvas.size()) return unreadable();
  // The image is first touched here, so an error reply or an unreadable one leaves it as it was.
  image.width = *width;
  image.height = *height;
  image.pixels.assign(canvas.begin(), canvas.begin() + static_cast<std::ptrdiff_t>(size));
  return {};
}

}  // namespace folv::render
