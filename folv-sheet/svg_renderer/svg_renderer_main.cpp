// The SVG renderer process: librsvg, cairo, pango and fontconfig, serving the program's
// requests one at a time (src/svg/svg_renderer.cpp starts it). A panic of the library, a
// crash or a drawing past the memory or time limit ends this process and fails that one
// request; the program starts a new renderer.
#include <algorithm>
#include <cstdio>

#include <fmt/format.h>
#include <list>
#include <memory>
#include <utility>

#include "folv/io/helper_service.hpp"
#include "folv/sheet/builtin_font.hpp"
#include "svg_drawing.hpp"
#include "svg_fonts.hpp"

namespace folv::sheet {
namespace {

using io::MessageReader;
using io::MessageWriter;
using svg_protocol::Request;
using svg_protocol::Status;

struct HandleRelease {
  void operator()(RsvgHandle* handle) const { drawing::release(handle); }
};

// The drawings parsed last, newest first: a drawing is parsed once and drawn many times.
class Drawings {
 public:
  void keep(std::uint64_t id, RsvgHandle* handle) {
    kept_.emplace_front(id, std::unique_ptr<RsvgHandle, HandleRelease>(handle));
    if (kept_.size() > kKept) kept_.pop_back();
  }
  RsvgHandle* find(std::uint64_t id) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->first != id) continue;
      kept_.splice(kept_.begin(), kept_, it);
      return kept_.front().second.get();
    }
    return nullptr;
  }

 private:
  static constexpr std::size_t kKept = 8;
  std::list<std::pair<std::uint64_t, std::unique_ptr<RsvgHandle, HandleRelease>>> kept_;
};

std::string unknown() { return MessageWriter().number(Status::UnknownDrawing).take(); }
std::string unreadable() { return svg_protocol::failed("the request does not read"); }

std::string answer(Drawings& drawings, std::string_view request) {
  MessageReader reader(request);
  const auto kind = reader.number<Request>();
  if (kind == Request::CharactersWithoutFont) {
    auto text = reader.text();
    if (!text) return unreadable();
    auto missing = characters_without_font(*text);
    if (!missing) return svg_protocol::failed(missing.error());
    return MessageWriter()
        .number(Status::Done)
        .text(std::string_view(reinterpret_cast<const char*>(missing->data()), missing->size() * sizeof(char32_t)))
        .take();
  }
  const auto id = reader.number<std::uint64_t>();
  if (!id) return unreadable();
  if (kind == Request::Parse) {
    auto has_base = reader.number<std::uint8_t>();
    auto base = reader.text();
    auto data = reader.text();
    if (!has_base || !base || !data) return unreadable();
    const std::string base_path(*base);
    auto handle = drawing::parse(*has_base ? base_path.c_str() : nullptr, *data);
    if (!handle) return svg_protocol::failed(handle.error());
    const SvgDeclaredSize size = drawing::declared_size(*handle);
    drawings.keep(*id, *handle);
    MessageWriter writer;
    writer.number(Status::Done);
    for (const auto* side : {&size.width_px, &size.height_px, &size.viewbox_width, &size.viewbox_height})
      svg_protocol::put_size(writer, *side);
    return writer.take();
  }
  auto width_px = reader.number<double>();
  auto height_px = reader.number<double>();
  if (!width_px || !height_px) return unreadable();
  RsvgHandle* handle = drawings.find(*id);
  if (kind == Request::DrawPdf) {
    if (handle == nullptr) return unknown();
    auto bytes = drawing::draw_pdf(handle, *width_px, *height_px);
    if (!bytes) return svg_protocol::failed(bytes.error());
    return MessageWriter().number(Status::Done).text(*bytes).take();
  }
  if (kind != Request::DrawRgba) return unreadable();
  auto width = reader.number<std::uint32_t>();
  auto height = reader.number<std::uint32_t>();
  if (!width || !height) return unreadable();
  if (handle == nullptr) return unknown();
  // The pixels are drawn on the canvas the program reads them from: the canvas is the
  // program's, beyond what the library may take for its work.
  const std::size_t size = std::size_t{*width} * *height * 4;
  io::allow_request_memory(size);
  std::span<char> canvas = io::helper_canvas(size);
  if (canvas.size() != size) return svg_protocol::failed(fmt::format("cannot allocate a {} x {} pixmap", *width, *height));
  std::fill(canvas.begin(), canvas.end(), '\0');
  auto drawn = drawing::draw_rgba(handle, *width_px, *height_px, *width, *height, canvas.data());
  if (!drawn) return svg_protocol::failed(drawn.error());
  return MessageWriter().number(Status::Done).take();
}

}  // namespace
}  // namespace folv::sheet

int main(int argc, char** argv) {
  folv::sheet::set_builtin_font(folv::sheet::builtin_font_data(), folv::sheet::kBuiltinFontFamily);
  if (!folv::io::apply_helper_limits(argc, argv)) {
    std::fputs("this program is started by Folvane to draw SVG files\n", stderr);
    return 2;
  }
  folv::sheet::Drawings drawings;
  return folv::io::serve_helper_requests(
      [&](std::string_view request) { return folv::sheet::answer(drawings, request); });
}
