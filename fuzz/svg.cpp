// SVG inputs: loading and checks, the vector road and a small raster of the drawing.
#include "driver.hpp"
#include "folv/sheet/svg/svg_load.hpp"
#include "folv/sheet/svg/svg_pdf.hpp"

void folv::fuzz::fuzz_one(std::string_view input) {
  auto svg = sheet::load_svg(scratch_file(input, ".svg"));
  if (!svg) return;
  (void)sheet::svg_to_pdf(*svg, core::SvgEmbedMode::VectorPreserve);
  (void)sheet::render_svg_pixmap(*svg, 32, 32);
}
