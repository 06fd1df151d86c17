// A mapper with plain arithmetic: RGB and grey become CMYK by inversion (a colour's grey
// becomes black, grey samples CMY unless `gray_as_black`), the spaces of `kept` (DeviceCMYK)
// are kept; `answer` replaces every converted colour.
#pragma once

#include <set>
#include <string>

#include "folv/color/color_mapper.hpp"
#include "folv/color/inline_rebuild.hpp"
#include "folv/pdf/stream_decode.hpp"

namespace folv::color::testing {

class InvertingMapper final : public ColorMapper {
 public:
  OutputFamily output_family() const override { return OutputFamily::Cmyk; }
  std::expected<std::optional<std::vector<float>>, ConvertError> map_color(const PdfColorSpace& space,
                                                                           std::span<const float> c) override {
    ++colors;
    if (kept.contains(space.kind())) return std::nullopt;
    if (answer) return *answer;
    if (c.size() == 3) return std::vector<float>{1 - c[0], 1 - c[1], 1 - c[2], 0};
    return std::vector<float>{0, 0, 0, 1 - c[0]};
  }
  std::expected<std::optional<std::string>, ConvertError> map_samples(const PdfColorSpace& space,
                                                                      std::string_view samples) override {
    ++bands;
    if (kept.contains(space.kind())) return std::nullopt;
    const std::size_t n = component_count(space);
    std::string out;
    for (std::size_t i = 0; i < samples.size(); i += n) {
      if (n == 1 && gray_as_black) {
        out.append(3, '\0');
        out.push_back(static_cast<char>(255 - samples[i]));
        continue;
      }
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
  return std::string(
      pdf::decode_filter(data, {{{}, "FlateDecode"}}, {.last_limit = 1 << 24, .intermediate_limit = 1 << 24})
          .value()
          .bytes());
}

}  // namespace folv::color::testing
