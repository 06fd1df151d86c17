// The requests and replies between the program and its SVG renderer process
// (svg_renderer/): parse a drawing, draw it as PDF or as pixels, find the characters no
// font has. A drawing is named by an id the program gives it; a renderer that does not
// hold it (a new process after the last one ended) says so, and the program sends the
// drawing's text again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "folv/io/helper_channel.hpp"

namespace folv::sheet {

// The size a drawing declares: each side given as a length, in CSS pixels (a missing side,
// a percentage or no length at all gives none), and the viewBox's sides.
struct SvgDeclaredSize {
  std::optional<double> width_px;
  std::optional<double> height_px;
  std::optional<double> viewbox_width;
  std::optional<double> viewbox_height;
};

namespace svg_protocol {

enum class Request : std::uint8_t { Parse = 1, DrawPdf = 2, DrawRgba = 3, CharactersWithoutFont = 4 };
enum class Status : std::uint8_t { Done = 0, Failed = 1, UnknownDrawing = 2 };

// Parse: the id, whether there is a base path, the base path, the document.
// DrawPdf: the id, the CSS-pixel viewport. DrawRgba: the id, the viewport, the canvas.
// CharactersWithoutFont: the text.
// Replies: the status, then on Done what was asked (Parse: the declared size; DrawPdf:
// the bytes; DrawRgba: nothing, the pixels are on the helper's canvas;
// CharactersWithoutFont: the characters, 4 bytes each), on Failed the renderer's text.

inline void put_size(io::MessageWriter& writer, const std::optional<double>& side) {
  writer.number<std::uint8_t>(side.has_value()).number(side.value_or(0));
}

inline std::optional<std::optional<double>> read_size(io::MessageReader& reader) {
  auto has = reader.number<std::uint8_t>();
  auto value = reader.number<double>();
  if (!has || !value) return std::nullopt;
  return *has ? std::optional<double>(*value) : std::nullopt;
}

inline std::string failed(std::string_view text) {
  return io::MessageWriter().number(Status::Failed).text(text).take();
}

}  // namespace svg_protocol
}  // namespace folv::sheet
