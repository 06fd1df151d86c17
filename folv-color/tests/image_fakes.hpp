// A mapper with plain arithmetic: RGB and grey become CMYK by inversion (a colour's grey
// becomes black, grey samples CMY unless `gray_as_black`), the spaces of `kept` (DeviceCMYK)
// are kept; `answer` replaces every converted colour.
#pragma once

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "converter/color_mapper.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "images/inline_rebuild.hpp"

namespace folv::color::testing {

class InvertingMapper final : public ColorMapper {
 public:
  OutputFamily output_family() const override { return OutputFamily::Cmyk; }
  std::expected<std::optional<std::vector<float>>, ConvertError> map_color(const PdfColorSpace& space,
                                                                           std::span<const float> c) override {
    // The counter goes up before `kept` is looked at, so a call that leaves the colour alone is
    // counted too.
    ++colors;
    if (kept.contains(space.kind())) return std::nullopt;
    if (answer) return *answer;
    // Red (1, 0, 0) becomes (0, 1, 1, 0). Any other number of components uses only the first, so
    // grey 0.25 becomes black 0.75 without CMY.
    if (c.size() == 3) return std::vector<float>{1 - c[0], 1 - c[1], 1 - c[2], 0};
    return std::vector<float>{0, 0, 0, 1 - c[0]};
  }
  std::expected<std::optional<std::string>, ConvertError> map_samples(const PdfColorSpace& space,
                                                                      std::string_view samples) override {
    ++bands;
    if (kept.contains(space.kind())) return std::nullopt;
    const std::size_t n = component_count(space);
    std::string out;
    // One pixel of n bytes is read and four bytes are written at each step, so `samples` must hold
    // whole pixels.
    for (std::size_t i = 0; i < samples.size(); i += n) {
      if (n == 1 && gray_as_black) {
        out.append(3, '\0');
        out.push_back(static_cast<char>(255 - samples[i]));
        continue;
      }
      // Three components are inverted one by one, while a single one is repeated: grey 10 gives EF
      // EF EF 00. Where char is signed, FF reads as -1 and 255 + 1 = 256 still wraps to the right
      // byte, 00.
      for (std::size_t c = 0; c < 3; ++c) out.push_back(static_cast<char>(255 - samples[i + (n == 3 ? c : 0)]));
      out.push_back(0);
    }
    return out;
  }
  std::expected<InlineImage, ConvertError> convert_inline_image(const InlineImage& image) override {
    return rebuild_inline_image(image, device_family_of_name, *this);
  }
  // Grey samples become black ink alone, as a CMYK device paints grey.
  bool gray_as_black = false;
  int bands = 0;
  int colors = 0;
  std::optional<std::vector<float>> answer;
  std::set<PdfColorSpace::Kind> kept = {PdfColorSpace::Kind::DeviceCMYK};
};

inline std::string inflate(std::string_view data) {
  // The decoded result is a temporary, so its bytes go into a string of their own before it is
  // gone. The limits, 16777216 each, leave room for a 1200 × 1200 CMYK picture of about 5.8
  // million bytes.
  return std::string(
      pdf::decode_filter(data, {{{}, "FlateDecode"}}, {.last_limit = 1 << 24, .intermediate_limit = 1 << 24})
          .value()
          .bytes());
}

// Converted samples inflated, their rows' PNG filtering undone by the /DecodeParms `parms`.
inline std::string inflate_rows(std::string_view data, const pdf::Object* parms) {
  pdf::DecodeParams params;
  const pdf::Dictionary* dict = parms != nullptr ? parms->as_dictionary() : nullptr;
  EXPECT_NE(dict, nullptr) << "converted samples have /DecodeParms";
  // EXPECT_NE records the failure and goes on, and the ASSERT macros cannot be used in a function
  // that returns a value, so this return keeps the null pointer from being read below.
  if (dict == nullptr) return {};
  EXPECT_EQ(dict->get("Predictor")->as_integer(), 15);
  params.predictor = 15;
  // Colors times Columns gives the length of a row, which is where the decoder looks for the next
  // row's filter byte. Wrong values would cut the rows in the wrong places.
  params.colors = dict->get("Colors")->as_integer().value();
  params.columns = dict->get("Columns")->as_integer().value();
  return std::string(
      pdf::decode_filter(data, {{params, "FlateDecode"}}, {.last_limit = 1 << 24, .intermediate_limit = 1 << 24})
          .value()
          .bytes());
}

inline std::string inflate_rows(const pdf::Stream& image) {
  return inflate_rows(image.bytes(), image.dict.get("DecodeParms"));
}

// `samples` (rows of `width` × `components` bytes) as a baseline JPEG: 1 (gray), 3 (RGB,
// stored as YCbCr) or 4 (CMYK) components.
inline std::string encode_jpeg(std::string_view samples, int width, int height, int components, int quality = 95) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  // With a null buffer, libjpeg allocates the memory itself and leaves it to the caller to free.
  // The pointer and size are final only after jpeg_finish_compress, hence the copy at the end.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  // The defaults depend on in_color_space, which therefore has to be set first. The quality comes
  // afterwards, since the defaults would overwrite it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width * components);
  while (info.next_scanline < info.image_height) {
    // libjpeg wants a pointer to mutable rows but only reads them when compressing. Each write
    // advances next_scanline, which ends the loop.
    JSAMPROW line = reinterpret_cast<JSAMPROW>(const_cast<char*>(samples.data())) + info.next_scanline * stride;
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

// A baseline JPEG of one colour: `value` in every component, or (`value`, 0, 0) in RGB.
inline std::string make_jpeg(int width, int height, int components, std::uint8_t value = 200) {
  std::string row(static_cast<std::size_t>(width * components), static_cast<char>(value));
  if (components == 3) {
    // Only the first of three components keeps its value: two pixels of 200 are the bytes C8 00 00
    // C8 00 00.
    for (int x = 0; x < width; ++x) row[static_cast<std::size_t>(3 * x + 1)] = row[static_cast<std::size_t>(3 * x + 2)] = 0;
  }
  std::string samples;
  for (int y = 0; y < height; ++y) samples += row;
  return encode_jpeg(samples, width, height, components);
}

}  // namespace folv::color::testing
