#include "folv/sheet/svg/svg_load.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unicode/utf8.h>
#include <zlib.h>
#include <pugixml.hpp>

#include "folv/core/text.hpp"
#include "folv/sheet/builtin_font.hpp"
#include "images/image_decoders.hpp"
#include "svg/svg_inline_images.hpp"
#include "svg/svg_renderer.hpp"
#include "svg/svg_xml.hpp"

namespace folv::sheet {
namespace {

using Kind = SvgError::Kind;

bool gzip_data(std::string_view data) { return data.size() >= 2 && data[0] == '\x1f' && data[1] == '\x8b'; }

// A gzip member inflated, at most `limit` bytes.
std::expected<std::string, std::string> gunzip(std::string_view data, std::size_t limit) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::unexpected(std::string("cannot start gzip"));
  std::string out;
  char buffer[65536];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    status = inflate(&zs, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      std::string message = zs.msg ? zs.msg : "invalid gzip data";
      inflateEnd(&zs);
      return std::unexpected(message);
    }
    out.append(buffer, sizeof buffer - zs.avail_out);
    if (out.size() > limit) {
      inflateEnd(&zs);
      return std::unexpected(fmt::format("decompressed SVG exceeds {} bytes", limit));
    }
    if (status == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
      inflateEnd(&zs);
      return std::unexpected(std::string("truncated gzip data"));
    }
  }
  inflateEnd(&zs);
  return out;
}

constexpr std::size_t kMaxSvgText = std::size_t{256} << 20;

// The characters named when no font has them; the rest are counted.
constexpr std::size_t kNamedCharacters = 10;

// "\"日本\" (U+65E5, U+672C)", and ", and N more" past the named ones.
std::string characters_text(std::u32string_view characters) {
  const std::u32string_view named = characters.substr(0, kNamedCharacters);
  std::string utf8;
  std::string codes;
  for (char32_t c : named) {
    char buffer[U8_MAX_LENGTH];
    std::size_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
    utf8.append(buffer, length);
    codes += fmt::format("{}U+{:04X}", codes.empty() ? "" : ", ", static_cast<std::uint32_t>(c));
  }
  std::string text = fmt::format("{} ({})", core::text::quoted(utf8), codes);
  if (characters.size() > named.size()) text += fmt::format(", and {} more", characters.size() - named.size());
  return text;
}

// The parser resolves relative references against the folder of `path`.
std::expected<std::unique_ptr<SvgHandle, SvgHandleDeleter>, SvgError> parse_svg(const std::filesystem::path& path,
                                                                                std::string_view data) {
  auto handle = parse_svg_drawing(path.has_parent_path() ? path.string() : std::string(), data);
  if (!handle) return std::unexpected(SvgError(Kind::Parse, path, std::move(handle.error())));
  return std::move(*handle);
}

// The side of a document that gives neither the side nor a viewBox.
constexpr double kDefaultSidePx = 100;

// True when the attribute as written starts with a number that is zero or negative,
// which the parser would silently read as 100%.
bool non_positive(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f");
  if (first == std::string_view::npos) return false;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data() + first, text.data() + text.size(), value);
  return error == std::errc() && value <= 0;
}

// The document's size in CSS pixels. A side it gives is kept; a missing one follows
// from the other through the viewBox's proportions, else is the viewBox's own, else
// 100 px. A side given as zero or less is no size at all (0 × 0).
std::pair<double, double> size_px(const SvgDeclaredSize& declared, const SvgXmlFacts& facts) {
  if (non_positive(facts.width) || non_positive(facts.height)) return {0, 0};
  const auto [width, height, viewbox_width, viewbox_height] = declared;
  if (width && height) return {*width, *height};
  if (!viewbox_width || !viewbox_height) return {width.value_or(kDefaultSidePx), height.value_or(kDefaultSidePx)};
  const double vw = *viewbox_width, vh = *viewbox_height;
  if (!(vw > 0 && vh > 0)) return {vw, vh};
  if (width) return {*width, *width * vh / vw};
  if (height) return {*height * vw / vh, *height};
  return {vw, vh};
}

}  // namespace

std::expected<void, SvgError> check_font_families(const std::filesystem::path& path, std::string_view value) {
  for (const std::string& part : split_font_families(value)) {
    if (part.empty() || is_generic_family(part)) continue;
    if (equals_ascii_ignoring_case(part, kBuiltinFontFamily)) return {};
    return std::unexpected(SvgError(Kind::FontFamily, path, part));
  }
  return {};
}

std::expected<LoadedSvg, SvgError> load_svg(const std::filesystem::path& file,
                                            const std::optional<std::filesystem::path>& origin) {
  const std::filesystem::path& shown = origin ? *origin : file;
  auto data = read_file_bytes(file);
  if (!data) return std::unexpected(SvgError(Kind::Read, shown, data.error()));
  auto handle = parse_svg(shown, *data);
  if (!handle) return std::unexpected(std::move(handle.error()));

  std::string text;
  if (gzip_data(*data)) {
    auto inflated = gunzip(*data, kMaxSvgText);
    if (!inflated) return std::unexpected(SvgError(Kind::Parse, shown, inflated.error()));
    text = std::move(*inflated);
  } else {
    text = std::move(*data);
  }
  std::optional<std::filesystem::path> folder;
  if (shown.has_parent_path()) folder = shown.parent_path();
  // Drawings placed as images are drawn inline, unless that would make the text too long.
  auto inlined = inline_svg_images(text, folder);
  if (inlined && inlined->size() > kMaxSvgText) inlined.reset();
  if (inlined) text = std::move(*inlined);
  auto facts = check_svg_xml(shown, folder, text);
  if (!facts) return std::unexpected(std::move(facts.error()));
  if (inlined || !facts->language_tests.empty()) {
    handle = parse_svg(shown, facts->language_tests.empty() ? text : with_language_decided(text, facts->language_tests));
    if (!handle) return std::unexpected(std::move(handle.error()));
  }

  if (!facts->text.empty()) {
    auto missing = svg_characters_without_font(facts->text);
    if (!missing) return std::unexpected(SvgError(Kind::Parse, shown, "cannot set its text: " + missing.error()));
    if (!missing->empty())
      return std::unexpected(SvgError(Kind::NoFontForCharacters, shown, characters_text(*missing)));
  }

  const auto [width, height] = size_px(declared_size(**handle), *facts);
  if (width <= 0 || height <= 0) return std::unexpected(SvgError::no_usable_size(shown, 0, 0));
  if (!std::isfinite(width) || !std::isfinite(height)) {
    return std::unexpected(SvgError::no_usable_size(shown, static_cast<float>(width), static_cast<float>(height)));
  }

  LoadedSvg svg;
  svg.path = shown;
  svg.handle = std::move(*handle);
  svg.width_px = width;
  svg.height_px = height;
  svg.size_pt[0] = width * 0.75;
  svg.size_pt[1] = height * 0.75;
  svg.unsupported_spread = std::move(facts->unsupported_spread);
  svg.drawn_otherwise = std::move(facts->drawn_otherwise);
  svg.has_text = facts->has_text;
  return svg;
}

}  // namespace folv::sheet
