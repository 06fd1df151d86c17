// The error of plan expansion over the records and of overlay drawing.
#pragma once

#include <array>
#include <concepts>
#include <string>
#include <variant>

#include "folv/sheet/builtin_font.hpp"
#include "folv/vdp/vdp_error.hpp"

namespace folv::vdp {

class VdpBridgeError {
 public:
  struct Vdp {
    VdpError error;
  };
  struct Image {
    std::string text;
  };
  struct Svg {
    std::string text;
  };
  struct OverlayTextDraw {
    sheet::FontError error;
  };
  struct OverlayColour {
    std::array<double, 4> cmyk{};
  };
  struct Pdf {
    std::string text;
  };
  struct NoRecords {};
  struct Other {
    std::string text;
  };
  using Detail = std::variant<Vdp, Image, Svg, OverlayTextDraw, OverlayColour, Pdf, NoRecords, Other>;

  // From any one of the variants.
  template <class V>
    requires std::constructible_from<Detail, V> VdpBridgeError(V detail)
        : detail_(std::move(detail)) {}  // NOLINT: implicit by design

    const Detail& detail() const { return detail_; }
    bool is_no_records() const { return std::holds_alternative<NoRecords>(detail_); }

    // "VDP error: {}", "image processing error: {}", "SVG parse error: {}", "overlay text
    // cannot be drawn: {}", "overlay text colour [c, m, y, k] must be finite percent values
    // 0..100 on all four channels", "PDF render error: {}", "the data source has no
    // records", or the text alone.
    std::string message() const;

   private:
    Detail detail_;
};

}  // namespace folv::vdp
