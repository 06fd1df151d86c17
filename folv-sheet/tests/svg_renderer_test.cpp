#include "svg/svg_renderer.hpp"

#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "folv/sheet/svg/svg_pdf.hpp"

namespace folv::sheet {
namespace {

constexpr std::string_view kSquare =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="#f00"/></svg>)";

// A convolution of order 20 × 21, whose kernel the library cannot hold: it panics.
std::string panicking_svg() {
  std::string kernel = "1";
  for (int i = 1; i < 20 * 21; ++i) kernel += " 0";
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><filter id="f">)"
         R"(<feConvolveMatrix order="20 21" kernelMatrix=")" +
         kernel + R"~("/></filter><rect width="10" height="10" filter="url(#f)"/></svg>)~";
}

// The library's panic ends the renderer's process: that drawing fails naming its file, and
// the next drawing is served by a new process.
TEST(SvgRenderer, APanicFailsThatDrawingAndTheNextIsDrawn) {
  pdf::testing::TempDir dir;
  pdf::testing::write_bytes(dir / "panic.svg", panicking_svg());
  pdf::testing::write_bytes(dir / "square.svg", std::string(kSquare));
  auto loaded = load_svg(dir / "panic.svg");
  auto failed = loaded ? check_svg_draws(*loaded) : std::unexpected(loaded.error());
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find((dir / "panic.svg").string()), std::string::npos) << failed.error().message();
  EXPECT_NE(failed.error().message().find("the SVG renderer ended on signal 6 (Aborted)"), std::string::npos)
      << failed.error().message();
  auto square = load_svg(dir / "square.svg");
  ASSERT_TRUE(square) << square.error().message();
  auto pixels = render_svg_pixmap(*square, 10, 10);
  ASSERT_TRUE(pixels) << pixels.error().message();
  EXPECT_EQ(pixels->pixels.substr(0, 4), std::string("\xff\x00\x00\xff", 4));
}

// A drawing read before its renderer process ended is given to the next one.
TEST(SvgRenderer, ADrawingOutlivesTheProcessThatParsedIt) {
  pdf::testing::TempDir dir;
  pdf::testing::write_bytes(dir / "square.svg", std::string(kSquare));
  auto square = load_svg(dir / "square.svg");
  ASSERT_TRUE(square) << square.error().message();
  const pid_t parsed_by = svg_renderer_process().pid();
  ASSERT_NE(parsed_by, 0);
  ASSERT_EQ(::kill(parsed_by, SIGKILL), 0);
  // Gone before the next request, which would otherwise be the one that finds it ending.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto pixels = render_svg_pixmap(*square, 10, 10);
  ASSERT_TRUE(pixels) << pixels.error().message();
  EXPECT_EQ(pixels->pixels.substr(0, 4), std::string("\xff\x00\x00\xff", 4));
  EXPECT_NE(svg_renderer_process().pid(), parsed_by);
  auto pdf = svg_to_pdf(*square, core::SvgEmbedMode::VectorPreserve, SvgAlpha::OntoWhite);
  EXPECT_TRUE(pdf) << pdf.error().message();
}

}  // namespace
}  // namespace folv::sheet
