/*
 * Adds a page of captioned thumbnails under a wrapped title to a PdfWriter's document. Pixels are
 * first turned into compressed image objects by encode_proof_picture; append_proof_overview then
 * wraps the title, sizes the grid by what height the title leaves, and places pictures and
 * captions in it. Text is encoded by encode_proof_text, which also gathers the glyph numbers that
 * the writer needs for its mark font. Positions are in points from the bottom left corner, so rows
 * are counted downwards from grid_top.
 */
#include "folv/sheet/writer/proof_overview.hpp"

#include <algorithm>
#include <cmath>

#include <unicode/utf8.h>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "folv/pdf/flate.hpp"
#include "folv/sheet/writer/writer_utils.hpp"
#include "log_targets.hpp"

namespace folv::sheet {
namespace {

constexpr double kMargin = 28.35;
// The left and right margins together, twice kMargin: the two must change together.
constexpr double kSideMargins = 56.7;
constexpr double kTitleSize = 13;
constexpr double kTitleGap = 17;
constexpr double kMinRowHeight = 24;
constexpr double kMinAspect = 0.1;
constexpr double kMaxAspect = 10;
constexpr double kCellInset = 6;
constexpr double kCaptionBand = 11;
constexpr double kCaptionSize = 7.5;
constexpr double kTitleGrey = 0;
constexpr double kCaptionGrey = 0.1;
constexpr double kFrameGrey = 0.72;
constexpr double kFrameWidth = 0.5;

core::CoreError pdf_error(std::string text) { return core::CoreError::pdf(std::move(text)); }

core::CoreError text_error(std::string_view text, std::string_view reason) {
  return pdf_error(fmt::format("proof page text {}: {}", text, reason));
}

ContentOp op(std::string name, std::vector<pdf::Object> operands = {}) {
  return {std::move(name), std::move(operands)};
}

std::vector<pdf::Object> reals(std::initializer_list<double> values) {
  std::vector<pdf::Object> operands;
  for (double value : values) operands.push_back(real_operand(value));
  return operands;
}

// Splits at every single blank; two blanks give an empty piece between them.
std::vector<std::string_view> split_at_blanks(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t blank = text.find(' ', start);
    // After the last blank the count runs far past the end and substr cuts it there, so the rest
    // becomes the last piece. An empty text gives one empty piece.
    pieces.push_back(text.substr(start, blank - start));
    if (blank == std::string_view::npos) return pieces;
    start = blank + 1;
  }
}

}  // namespace

// A thumbnail without pixels is no error: it comes back without an image, and the page leaves its
// grid cell empty.
std::expected<ProofPicture, core::CoreError> encode_proof_picture(const ProofThumbnail& thumbnail) {
  ProofPicture picture{
      .image = std::nullopt, .caption = thumbnail.caption, .width = thumbnail.width, .height = thumbnail.height};
  if (thumbnail.pixels.empty()) return picture;
  // Both formats bring four bytes a pixel, so 100x50 must have 20000 bytes. The width is widened
  // first, so that the product is taken in 64 bits.
  std::uint64_t expected = std::uint64_t{thumbnail.width} * thumbnail.height * 4;
  if (thumbnail.pixels.size() != expected) {
    return std::unexpected(
        pdf_error(fmt::format("proof image has {} bytes, expected {} for {}x{}", thumbnail.pixels.size(), expected,
                              thumbnail.width, thumbnail.height)));
  }
  bool cmyk = thumbnail.format == ProofThumbnail::Format::Cmyk;
  // CMYK samples are compressed as they are. The other format is first laid over white, since the
  // image is declared DeviceRGB and its dictionary has no mask to carry transparency.
  auto compressed =
      cmyk ? pdf::flate_encode(thumbnail.pixels, 6) : pdf::flate_encode(rgba_over_white(thumbnail.pixels), 6);
  if (!compressed) return std::unexpected(pdf_error("proof image zlib: " + compressed.error()));
  // The encoder's buffer is sized for the raw samples; the picture keeps only its bytes.
  compressed->shrink_to_fit();
  pdf::Dictionary dict{{"Type", pdf::Object::name("XObject")},
                       {"Subtype", pdf::Object::name("Image")},
                       {"Width", pdf::Object::integer(thumbnail.width)},
                       {"Height", pdf::Object::integer(thumbnail.height)},
                       {"BitsPerComponent", pdf::Object::integer(8)},
                       {"ColorSpace", pdf::Object::name(cmyk ? "DeviceCMYK" : "DeviceRGB")},
                       {"Filter", pdf::Object::name("FlateDecode")}};
  picture.image = pdf::Stream::make(std::move(dict), std::move(*compressed), true);
  return picture;
}

// Picks columns so that cells come out roughly in the sheet's own proportions. For a 1000x700
// sheet and 10 pictures the aspect is 1.43, the root of 14.3 is 3.78, which gives 4 columns, and
// 10 / 4 rounds up to 3 rows. A count of 0 is laid out as 1.
ProofGrid proof_grid(double sheet_width, double sheet_height, std::size_t count) {
  double n = static_cast<double>(std::max<std::size_t>(count, 1));
  double aspect = sheet_width / sheet_height;
  // NaN, as from 0 / 0, passes through std::clamp unchanged and could not be converted to an
  // integer below, so it is replaced first. A zero height with a positive width gives infinity,
  // which the clamp brings to kMaxAspect.
  aspect = std::isnan(aspect) ? kMinAspect : std::clamp(aspect, kMinAspect, kMaxAspect);
  // Never more columns than pictures: aspect 10 with 3 pictures gives 6 and is cut to 3, in one
  // row.
  double cols = std::clamp(std::ceil(std::sqrt(aspect * n)), 1.0, n);
  double rows = std::max(std::ceil(n / cols), 1.0);
  return {static_cast<std::uint32_t>(cols), static_cast<std::uint32_t>(rows)};
}

// Fills lines greedily at kTitleSize. A line breaks at a blank where it can, and inside a word
// only when the word is wider than a whole line. The result has at least one line, even for an
// empty title.
std::expected<std::vector<std::string>, core::CoreError> proof_title_lines(const FontFace& face, std::string_view title,
                                                                           double width) {
  auto fits = [&](std::string_view line) -> std::expected<bool, core::CoreError> {
    auto measured = measure_text_width(face, line, kTitleSize);
    if (!measured) return std::unexpected(text_error(title, measured.error().message()));
    return *measured <= width;
  };
  std::vector<std::string> lines;
  std::string line;
  auto pieces = split_at_blanks(title);
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    std::string_view piece = pieces[p];
    if (p > 0) {
      // An empty piece still adds its blank, so a double blank inside a line is kept: "a", "" and
      // "b" join to "a " and then to "a  b".
      std::string joined = line + " " + std::string(piece);
      auto joined_fits = fits(joined);
      if (!joined_fits) return std::unexpected(joined_fits.error());
      if (*joined_fits) {
        line = std::move(joined);
        continue;
      }
      // The piece does not fit behind the line, so the line is closed, the blank at the break is
      // dropped, and the piece is laid out from an empty line below.
      lines.push_back(std::exchange(line, {}));
    }
    std::size_t i = 0;
    while (i < piece.size()) {
      std::size_t start = i;
      UChar32 c = 0;
      // Moves i on by at least one byte, also over malformed UTF-8, where c becomes negative. So
      // the loop ends, and the error text below can tell the two cases apart.
      U8_NEXT(piece.data(), i, piece.size(), c);
      std::string_view character = piece.substr(start, i - start);
      auto grown_fits = fits(line + std::string(character));
      if (!grown_fits) return std::unexpected(grown_fits.error());
      if (*grown_fits) {
        line += character;
      } else if (!line.empty()) {
        lines.push_back(std::exchange(line, std::string(character)));
      } else {
        // A character that does not fit on an empty line would fit on no later one either, so the
        // title is refused instead of being split further.
        return std::unexpected(text_error(
            title,
            fmt::format("character {} is wider than the {} pt line",
                        c < 0 ? core::text::quoted(character) : core::text::quoted_character(static_cast<char32_t>(c)),
                        core::text::fixed(width, 1))));
      }
    }
  }
  lines.push_back(std::move(line));
  return lines;
}

// Gives the text as a hexadecimal string of glyph codes and adds its glyph numbers to the set.
// Text drawn without passing its glyphs on to mark_font_id would be missing from the set that the
// font is embedded from.
std::expected<pdf::Object, core::CoreError> encode_proof_text(const FontFace& face, std::string_view text,
                                                              GlyphSet& glyphs) {
  auto ids = glyph_ids_for_text(face, text);
  if (!ids) return std::unexpected(text_error(text, ids.error().message()));
  glyphs.insert(ids->begin(), ids->end());
  auto bytes = encode_text_glyphs(face, text);
  if (!bytes) return std::unexpected(text_error(text, bytes.error().message()));
  return pdf::Object::string(*bytes, pdf::StringFormat::Hexadecimal);
}

// The page is appended as the last step, so an error leaves the writer's page list as it was,
// though images added to the document before the error stay there.
std::expected<void, core::CoreError> append_proof_overview(PdfWriter& writer, std::vector<ProofPicture> pictures) {
  auto face_result = bundled_font_face();
  if (!face_result) return std::unexpected(pdf_error("proof page font: " + face_result.error().message()));
  const FontFace& face = **face_result;
  auto [W, H] = writer.options().sheet_size_pt;
  std::size_t count = pictures.size();

  std::string title =
      fmt::format("{} - imposition proof ({} {})", writer.options().title, count, count == 1 ? "page" : "pages");
  double available = W - kSideMargins;
  auto lines = proof_title_lines(face, title, available);
  if (!lines) return std::unexpected(lines.error());

  ProofGrid grid = proof_grid(W, H, count);
  // Each title line takes kTitleSize, and kTitleGap follows once. On a sheet 842 pt high with one
  // line the grid starts at 842 - 28.35 - 30 = 783.65 and is 755.3 high.
  double grid_top = H - kMargin - (static_cast<double>(lines->size()) * kTitleSize + kTitleGap);
  double grid_height = grid_top - kMargin;
  // Tested before the first image is added, so that a title that is too long leaves the document
  // unchanged.
  if (grid_height < grid.rows * kMinRowHeight) {
    return std::unexpected(core::CoreError::validation(fmt::format(
        "job name too long for the proof page: its title needs {} lines and leaves {} pt for {} thumbnail rows of "
        "at least {} pt",
        lines->size(), core::text::fixed(grid_height, 1), grid.rows, core::text::fixed(kMinRowHeight, 1))));
  }
  double cell_width = std::max(available, 1.0) / grid.cols;
  double cell_height = grid_height / grid.rows;

  GlyphSet glyphs;
  std::vector<ContentOp> drawn;
  pdf::Dictionary images;
  for (std::size_t k = 0; k < count; ++k) {
    ProofPicture& picture = pictures[k];
    // The index still counts on, so the cell stays empty, caption included, and later pictures
    // keep their places.
    if (!picture.image) continue;
    std::string name = fmt::format("ProofImg_{}", writer.take_xobject_number());
    images.set(name, pdf::Object(writer.document().add(std::move(*picture.image))));

    // Cells fill from left to right and then downwards: with 4 columns, k = 6 falls in the third
    // column of the second row.
    double x0 = kMargin + static_cast<double>(k % grid.cols) * cell_width;
    double top = grid_top - static_cast<double>(k / grid.cols) * cell_height;
    double bottom = top - cell_height;
    double box_width = std::max(cell_width - 2 * kCellInset, 1.0);
    double box_height = std::max(top - kCellInset - (bottom + kCellInset + kCaptionBand), 1.0);
    // One factor for both directions keeps the proportions, and small pictures are enlarged. In a
    // cell of 135x250 the box is 123x227; a 200x100 picture gets min(0.615, 2.27) and is drawn
    // 123x61.5, centred in the box. The lower limit of 1 keeps a zero width or height from
    // dividing by zero.
    double scale =
        std::min(box_width / std::max<double>(picture.width, 1), box_height / std::max<double>(picture.height, 1));
    double drawn_width = picture.width * scale;
    double drawn_height = picture.height * scale;
    double left = x0 + kCellInset + (box_width - drawn_width) / 2;
    double lower = bottom + kCellInset + kCaptionBand + (box_height - drawn_height) / 2;

    auto caption = encode_proof_text(face, picture.caption, glyphs);
    if (!caption) return std::unexpected(caption.error());
    auto caption_width = measure_text_width(face, picture.caption, kCaptionSize);
    if (!caption_width) return std::unexpected(text_error(picture.caption, caption_width.error().message()));
    // Centred under the cell, but never starting left of the inset: a caption that is too wide
    // runs out to the right, and nothing clips it.
    double caption_left = std::max(x0 + cell_width / 2 - *caption_width / 2, x0 + kCellInset);

    drawn.push_back(op("q"));
    // The frame is stroked before the image on the same rectangle, so the image covers the inner
    // half of the line where it is opaque.
    drawn.push_back(op("G", reals({kFrameGrey})));
    drawn.push_back(op("w", reals({kFrameWidth})));
    drawn.push_back(op("re", reals({left, lower, drawn_width, drawn_height})));
    drawn.push_back(op("S"));
    drawn.push_back(op("Q"));
    drawn.push_back(op("q"));
    // An image fills the unit square, so the matrix scales that square to the drawn size and moves
    // it to the lower left corner.
    drawn.push_back(op("cm", reals({drawn_width, 0, 0, drawn_height, left, lower})));
    drawn.push_back(op("Do", {pdf::Object::name(name)}));
    drawn.push_back(op("Q"));
    drawn.push_back(op("BT"));
    drawn.push_back(op("g", reals({kCaptionGrey})));
    drawn.push_back(op("Tf", {pdf::Object::name("MF1"), real_operand(kCaptionSize)}));
    drawn.push_back(op("Td", reals({caption_left, bottom + kCellInset})));
    drawn.push_back(op("Tj", {std::move(*caption)}));
    drawn.push_back(op("ET"));
  }

  std::vector<ContentOp> ops{op("BT"), op("g", reals({kTitleGrey})),
                             op("Tf", {pdf::Object::name("MF1"), real_operand(kTitleSize)}),
                             op("Td", reals({kMargin, H - kMargin - kTitleSize}))};
  for (std::size_t i = 0; i < lines->size(); ++i) {
    auto encoded = encode_proof_text(face, (*lines)[i], glyphs);
    if (!encoded) return std::unexpected(encoded.error());
    // Td counts from the start of the line before, not from the page, so only the step down is
    // given.
    if (i > 0) ops.push_back(op("Td", reals({0, -kTitleSize})));
    ops.push_back(op("Tj", {std::move(*encoded)}));
  }
  ops.push_back(op("ET"));
  ops.insert(ops.end(), std::make_move_iterator(drawn.begin()), std::make_move_iterator(drawn.end()));
  auto content = encode_content_ops(ops);
  if (!content) return std::unexpected(pdf_error("proof content encode: " + content.error().text()));

  pdf::Document& doc = writer.document();
  pdf::ObjectId contents = doc.add(pdf::Stream::make({}, std::move(*content)));
  // The number is only reserved here; the writer puts the font object under it when the document
  // is completed, with the glyphs of this page among those embedded.
  pdf::ObjectId font = writer.mark_font_id(glyphs);
  pdf::Dictionary resources;
  if (!images.empty()) resources.set("XObject", std::move(images));
  resources.set("Font", pdf::Dictionary{{"MF1", pdf::Object(font)}});
  writer.append_page(doc.add(
      pdf::Dictionary{{"Type", pdf::Object::name("Page")},
                      {"Parent", pdf::Object(writer.pages_id())},
                      {"MediaBox", pdf::Array{real_operand(0), real_operand(0), real_operand(W), real_operand(H)}},
                      {"Contents", pdf::Object(contents)},
                      {"Resources", std::move(resources)}}));
  writer_log()->debug("appended imposition-proof page thumbs={} cols={} rows={}", count, grid.cols, grid.rows);
  return {};
}

}  // namespace folv::sheet
