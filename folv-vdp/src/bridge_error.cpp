/*
 * Turns the alternative held in detail_ into the text shown for the error. Wrapped errors
 * contribute their own message behind a prefix naming the stage that failed, while Other passes
 * its text through unchanged.
 */
#include "folv/vdp/bridge_error.hpp"

#include <fmt/format.h>

#include "folv/core/overloaded.hpp"
#include "folv/core/text.hpp"

namespace folv::vdp {

std::string VdpBridgeError::message() const {
  using E = VdpBridgeError;
  // No lambda here is a catch-all, so a new alternative needs its own. std::visit wants one return
  // type from them all, hence the explicit std::string for NoRecords.
  return std::visit(
      core::Overloaded{
          [](const E::Vdp& e) { return "VDP error: " + e.error.message(); },
          [](const E::Image& e) { return "image processing error: " + e.text; },
          [](const E::Svg& e) { return "SVG parse error: " + e.text; },
          [](const E::OverlayTextDraw& e) { return "overlay text cannot be drawn: " + e.error.message(); },
          [](const E::OverlayColour& e) {
            return fmt::format(
                "overlay text colour [{}, {}, {}, {}] must be finite percent values 0..100 on all "
                "four channels",
                core::text::debug(e.cmyk[0]), core::text::debug(e.cmyk[1]), core::text::debug(e.cmyk[2]),
                core::text::debug(e.cmyk[3]));
          },
          [](const E::Pdf& e) { return "PDF render error: " + e.text; },
          [](const E::NoRecords&) { return std::string("the data source has no records"); },
          [](const E::Other& e) { return e.text; },
      },
      detail_);
}

}  // namespace folv::vdp
