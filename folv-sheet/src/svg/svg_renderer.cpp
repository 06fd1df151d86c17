#include "svg/svg_renderer.hpp"

#include <atomic>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

namespace folv::sheet {

// The drawing's text is kept, so that a renderer process that does not hold it (a new one,
// after the last ended) can be given it again.
struct SvgHandle {
  std::uint64_t id = 0;
  std::string base_path;
  std::string data;
  SvgDeclaredSize size;
};

void SvgHandleDeleter::operator()(SvgHandle* handle) const { delete handle; }

namespace {

using io::MessageReader;
using io::MessageWriter;
using svg_protocol::Request;
using svg_protocol::Status;

std::string parse_request(const SvgHandle& handle) {
  return MessageWriter()
      .number(Request::Parse)
      .number(handle.id)
      .number<std::uint8_t>(!handle.base_path.empty())
      .text(handle.base_path)
      .text(handle.data)
      .take();
}

std::string unreadable() { return "the SVG renderer's reply does not read"; }

// The content of a Done reply, within `reply`; the renderer's text on Failed.
std::expected<std::string_view, std::string> content_of(std::string_view reply) {
  MessageReader reader(reply);
  const auto status = reader.number<Status>();
  if (status == Status::Failed) {
    auto text = reader.text();
    return std::unexpected(text ? std::string(*text) : unreadable());
  }
  if (status != Status::Done) return std::unexpected(unreadable());
  return reader.rest();
}

// Parses the drawing in the renderer process; its declared size.
// Held by every parse, and from a parse made again to the draw that needed it: the
// renderer process keeps only its latest drawings, and only parses push one out.
std::mutex& parse_lock() {
  static std::mutex lock;
  return lock;
}

std::expected<SvgDeclaredSize, std::string> parse_remote(const SvgHandle& handle) {
  auto reply = svg_renderer_process().call(parse_request(handle));
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto content = content_of(*reply);
  if (!content) return std::unexpected(std::move(content.error()));
  MessageReader reader(*content);
  SvgDeclaredSize size;
  for (auto* side : {&size.width_px, &size.height_px, &size.viewbox_width, &size.viewbox_height}) {
    auto read = svg_protocol::read_size(reader);
    if (!read) return std::unexpected(unreadable());
    *side = *read;
  }
  return size;
}

// A drawing request's reply, Done or Failed; the drawing is parsed again first when the
// renderer process does not hold it. `read_canvas` takes what a Done reply placed on
// the canvas.
std::expected<std::string, std::string> draw(const SvgHandle& handle, const std::string& request,
                                             const io::HelperProcess::CanvasReader& read_canvas = {}) {
  auto reply = svg_renderer_process().call(request, read_canvas);
  if (!reply || MessageReader(*reply).number<Status>() != Status::UnknownDrawing) return reply;
  // Parsed again and drawn under the parse lock, so that no other drawing's parse pushes
  // this one out of the renderer process in between.
  std::lock_guard lock(parse_lock());
  if (auto parsed = parse_remote(handle); !parsed) return std::unexpected(std::move(parsed.error()));
  reply = svg_renderer_process().call(request, read_canvas);
  if (reply && MessageReader(*reply).number<Status>() == Status::UnknownDrawing) {
    return std::unexpected(std::string("the SVG renderer lost the drawing"));
  }
  return reply;
}

}  // namespace

io::HelperProcess& svg_renderer_process() {
  // Never destroyed: drawings may be made until the process ends.
  static io::HelperProcess* process = [] {
    auto folder = io::program_folder();
    return new io::HelperProcess("the SVG renderer", folder ? *folder / kSvgRendererProgram : kSvgRendererProgram,
                                 kSvgRendererLimits);
  }();
  return *process;
}

std::expected<std::unique_ptr<SvgHandle, SvgHandleDeleter>, std::string> parse_svg_drawing(
    const std::string& base_path, std::string_view data) {
  static std::atomic<std::uint64_t> next_id{1};
  std::unique_ptr<SvgHandle, SvgHandleDeleter> handle(new SvgHandle{next_id++, base_path, std::string(data), {}});
  auto size = [&] {
    std::lock_guard lock(parse_lock());
    return parse_remote(*handle);
  }();
  if (!size) return std::unexpected(std::move(size.error()));
  handle->size = *size;
  return handle;
}

SvgDeclaredSize declared_size(const SvgHandle& handle) { return handle.size; }

std::expected<std::string, std::string> draw_svg_pdf(const SvgHandle& handle, double width_px, double height_px) {
  auto reply =
      draw(handle, MessageWriter().number(Request::DrawPdf).number(handle.id).number(width_px).number(height_px).take());
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto content = content_of(*reply);
  if (!content) return std::unexpected(std::move(content.error()));
  MessageReader reader(*content);
  auto bytes = reader.text();
  if (!bytes) return std::unexpected(unreadable());
  return std::string(*bytes);
}

std::expected<void, std::string> draw_svg_rgba(const SvgHandle& handle, double width_px, double height_px,
                                               std::uint32_t width, std::uint32_t height, char* rgba) {
  const std::size_t size = std::size_t{width} * height * 4;
  bool copied = false;
  auto reply = draw(
      handle,
      MessageWriter()
          .number(Request::DrawRgba)
          .number(handle.id)
          .number(width_px)
          .number(height_px)
          .number(width)
          .number(height)
          .take(),
      [&](std::string_view reply, std::span<const char> canvas) {
        if (MessageReader(reply).number<Status>() != Status::Done || canvas.size() < size) return;
        std::memcpy(rgba, canvas.data(), size);
        copied = true;
      });
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (auto content = content_of(*reply); !content) return std::unexpected(std::move(content.error()));
  if (!copied) return std::unexpected(unreadable());
  return {};
}

std::expected<std::u32string, std::string> svg_characters_without_font(std::string_view text) {
  auto reply = svg_renderer_process().call(MessageWriter().number(Request::CharactersWithoutFont).text(text).take());
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto content = content_of(*reply);
  if (!content) return std::unexpected(std::move(content.error()));
  MessageReader reader(*content);
  auto bytes = reader.text();
  if (!bytes || bytes->size() % sizeof(char32_t) != 0) return std::unexpected(unreadable());
  std::u32string characters(bytes->size() / sizeof(char32_t), U'\0');
  std::memcpy(characters.data(), bytes->data(), bytes->size());
  return characters;
}

}  // namespace folv::sheet
