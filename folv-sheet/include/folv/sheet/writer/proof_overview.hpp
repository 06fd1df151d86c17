// The imposition proof: one page showing every page of the export as a small
// framed picture with a caption, in a grid under a title naming the job.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folv/core/error.hpp"
#include "folv/sheet/builtin_font.hpp"
#include "folv/sheet/writer/writer.hpp"

namespace folv::sheet {

// The pixels of one picture as they were rendered or converted, viewed.
struct ProofThumbnail {
  enum class Format : std::uint8_t { Rgba, Cmyk };
  Format format = Format::Rgba;
  // width × height pixels of 4 bytes, rows top first; empty: no picture.
  std::string_view pixels;
  std::string caption;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A picture as the proof page keeps it: its image stream already compressed, so that
// the raw pixels need not outlive the encoding.
struct ProofPicture {
  // None: no picture, only the caption.
  std::optional<pdf::Stream> image;
  std::string caption;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The image XObject of one picture: CMYK samples as they are, RGBA flattened onto
// white, compressed. Refuses pixels that are not width × height × 4 bytes.
std::expected<ProofPicture, core::CoreError> encode_proof_picture(const ProofThumbnail& thumbnail);

// The grid the pictures are laid out in.
struct ProofGrid {
  std::uint32_t cols = 1;
  std::uint32_t rows = 1;
};

// Columns from the sheet's aspect ratio (bounded to 0.1 .. 10) and the count.
ProofGrid proof_grid(double sheet_width, double sheet_height, std::size_t count);

// The title broken into lines that fit `width` at the title size.
std::expected<std::vector<std::string>, core::CoreError> proof_title_lines(const FontFace& face, std::string_view title,
                                                                           double width);

// The text as a hexadecimal Identity-H string; its glyphs join `glyphs`.
std::expected<pdf::Object, core::CoreError> encode_proof_text(const FontFace& face, std::string_view text,
                                                              GlyphSet& glyphs);

// Appends the proof page at the end of the writer's pages.
std::expected<void, core::CoreError> append_proof_overview(PdfWriter& writer, std::vector<ProofPicture> pictures);

}  // namespace folv::sheet
