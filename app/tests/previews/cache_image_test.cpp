/*
 * Checks how preview pictures are written to a cache, read back, shrunk and measured, with files
 * kept in a temporary folder of the test that makes them. Inputs are mainly pictures of one
 * colour, so the expected bytes can be worked out by hand. Written pictures are largely checked
 * through the decoder tested here as well, while the JPEG coding parameters are read with libjpeg
 * itself. Failures are told apart by their message.
 */
#include "folvane/previews/cache_image.hpp"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>

#include "inputs/inputs_fixtures.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using input_fixtures::TempDir;

// Four bytes a pixel, in the order R, G, B, A. The product is taken in size_t, since two 32-bit
// sides can overflow 32 bits.
RgbaImage flat(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> pixel) {
  RgbaImage image{width, height, {}};
  image.pixels.reserve(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
    image.pixels.insert(image.pixels.end(), pixel.begin(), pixel.end());
  return image;
}

TEST(HasSignificantAlpha, MoreThanHalfAPercentAndAtLeastTwoPixels) {
  struct Case {
    std::size_t pixels;
    std::size_t transparent;
    std::uint8_t alpha;
    bool png;
  };
  // A pixel counts when its alpha is below 250. Half a percent of 400 is 2, so 2 are too few and 3
  // are enough; of 399 it is 1.995, so 2 are enough. A single clear pixel is 100 percent of its
  // picture but misses the minimum of two.
  for (const Case& c :
       {Case{0, 0, 0, false}, Case{400, 2, 249, false}, Case{400, 3, 249, true}, Case{400, 400, 250, false},
        Case{1, 1, 0, false}, Case{399, 2, 0, true}, Case{1'000'000, 5000, 0, false}, Case{1'000'000, 5001, 0, true}}) {
    std::vector<std::uint8_t> pixels(c.pixels * 4, 255);
    for (std::size_t i = 0; i < c.transparent; ++i) pixels[i * 4 + 3] = c.alpha;
    EXPECT_EQ(has_significant_alpha(pixels), c.png) << c.pixels << " pixels, " << c.transparent << " at " << +c.alpha;
  }
}

TEST(SaveCacheImage, PngKeepsThePixelsAndJpegFlattensOntoWhite) {
  TempDir dir;
  RgbaImage image = flat(16, 8, {200, 100, 0, 128});
  // PNG has to keep the colour under a fully clear pixel too: 200, 100, 0 must come back and not
  // be zeroed.
  image.pixels[3] = 0;  // one clear pixel
  const std::vector<std::uint8_t> original = image.pixels;
  ASSERT_TRUE(save_cache_image(image, false, dir.path() / "a.png"));
  auto png = decode_image_file(dir.path() / "a.png");
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(png->pixels, original);

  // Written as JPEG whatever the name says, without chroma subsampling.
  ASSERT_TRUE(save_cache_image(flat(16, 8, {200, 100, 0, 128}), true, dir.path() / "b.png"));
  auto jpeg = decode_image_file(dir.path() / "b.png");
  ASSERT_TRUE(jpeg) << jpeg.error();
  // Alpha 128 over white: 200 × 128/255 + 255 × 127/255 ≈ 227, and likewise 177 and 127. The
  // margin of 2 allows for JPEG's loss.
  EXPECT_NEAR(jpeg->pixels[0], 227, 2);
  EXPECT_NEAR(jpeg->pixels[1], 177, 2);
  EXPECT_NEAR(jpeg->pixels[2], 127, 2);
  EXPECT_EQ(jpeg->pixels[3], 255);
  ASSERT_TRUE(save_cache_image(flat(8, 8, {0, 0, 0, 0}), true, dir.path() / "white.jpg"));
  EXPECT_NEAR(decode_image_file(dir.path() / "white.jpg")->pixels[0], 255, 1);

  std::FILE* file = std::fopen((dir.path() / "b.png").c_str(), "rb");
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  // The error handler has to be in place before the create call, which can already report through
  // it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  EXPECT_FALSE(info.progressive_mode);
  for (int c = 0; c < info.num_components; ++c) {
    EXPECT_EQ(info.comp_info[c].h_samp_factor, 1);
    EXPECT_EQ(info.comp_info[c].v_samp_factor, 1);
  }
  // Quality 82: the first luminance entry 16 becomes (16 × 36 + 50) / 100 = 6.
  EXPECT_EQ(info.quant_tbl_ptrs[0]->quantval[0], 6);
  // Frees the tables read above, so it has to follow the checks; it does not close the file.
  jpeg_destroy_decompress(&info);
  std::fclose(file);
}

TEST(SaveCacheImage, RefusesWhatItCannotWriteAndLeavesNoFile) {
  TempDir dir;
  const fs::path wide = dir.path() / "wide.jpg";
  // A width of 70,000 does not fit JPEG's 16-bit size fields, which end at 65,535; the same
  // picture can be written as PNG, whose fields have 32 bits.
  EXPECT_TRUE(save_cache_image(flat(70'000, 10, {0, 0, 0, 255}), true, wide)
                  .error()
                  .starts_with("Cannot encode JPEG cache image: "));
  EXPECT_FALSE(fs::exists(wide));
  EXPECT_TRUE(save_cache_image(flat(70'000, 10, {0, 0, 0, 255}), false, dir.path() / "wide.png"));

  RgbaImage short_buffer = flat(4, 4, {1, 2, 3, 4});
  // Leaves 63 of the 64 bytes that 4 × 4 pixels need.
  short_buffer.pixels.pop_back();
  EXPECT_EQ(save_cache_image(short_buffer, false, dir.path() / "s.png").error(), "Cannot build RGBA image from buffer");
  EXPECT_EQ(save_cache_image(short_buffer, true, dir.path() / "s.jpg").error(), "Cannot build RGB image from buffer");
  EXPECT_FALSE(fs::exists(dir.path() / "s.png"));
  EXPECT_FALSE(fs::exists(dir.path() / "s.jpg"));
  EXPECT_TRUE(save_cache_image(flat(1, 1, {0, 0, 0, 255}), false, dir.path() / "missing" / "x.png")
                  .error()
                  .starts_with("Cannot save PNG cache image: "));
}

TEST(DecodeImageFile, FindsTheFormatFromTheContentAndNamesFailures) {
  TempDir dir;
  ASSERT_TRUE(save_cache_image(flat(3, 2, {10, 20, 30, 255}), false, dir.path() / "png-named.jpg"));
  auto decoded = decode_image_file(dir.path() / "png-named.jpg");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, 3u);
  EXPECT_EQ(decoded->pixels, flat(3, 2, {10, 20, 30, 255}).pixels);

  const fs::path grey = dir.path() / "grey.jpg";
  input_fixtures::write_jpeg(grey, 5, 4);
  decoded = decode_image_file(grey);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->pixels.size(), 5u * 4 * 4);
  EXPECT_EQ(decoded->pixels[0], decoded->pixels[2]);  // grey copied to R, G and B

  const fs::path missing = dir.path() / "missing.png";
  EXPECT_EQ(decode_image_file(missing).error(),
            "Cannot open image " + missing.string() + ": No such file or directory");
  const fs::path broken = dir.path() / "broken.png";
  // Starts with the PNG signature, so a look at the first bytes alone would accept it; decoding
  // has to fail on what follows.
  input_fixtures::write_bytes(broken, "\x89PNG\r\n\x1a\n broken");
  EXPECT_TRUE(decode_image_file(broken).error().starts_with("Cannot decode image " + broken.string() + ": "));
}

TEST(DownscaleRgba, LongerSideBecomesTheLimit) {
  struct Case {
    std::uint32_t width, height, out_width, out_height;
  };
  // The shorter side rounds to the nearest whole number: 300 × 512/513 = 299.4 gives 299, 200 ×
  // 512/900 = 113.8 gives 114, and 10 × 512/10,000 = 0.512 gives 1, not 0.
  for (const Case& c : {Case{512, 300, 512, 300}, Case{513, 300, 512, 299}, Case{4000, 3000, 512, 384},
                        Case{10'000, 10, 512, 1}, Case{3000, 2000, 512, 341}, Case{200, 900, 114, 512}}) {
    auto out = downscale_rgba(flat(c.width, c.height, {40, 80, 120, 200}), 512);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->width, c.out_width) << c.width << "x" << c.height;
    EXPECT_EQ(out->height, c.out_height) << c.width << "x" << c.height;
    // The filter's weights sum to one: a flat picture stays flat.
    EXPECT_EQ(out->pixels, flat(c.out_width, c.out_height, {40, 80, 120, 200}).pixels);
  }
  RgbaImage small = flat(512, 300, {1, 2, 3, 4});
  const std::uint8_t* buffer = small.pixels.data();
  EXPECT_EQ(downscale_rgba(std::move(small), 512)->pixels.data(), buffer);  // returned without a copy

  // 600 is over the limit, so the pixels are needed for scaling; 10 bytes are far from the 4800
  // they should take.
  RgbaImage short_buffer = flat(600, 2, {1, 2, 3, 4});
  short_buffer.pixels.resize(10);
  EXPECT_EQ(downscale_rgba(std::move(short_buffer), 512).error(), "Cannot build RGBA image for downscale");
}

TEST(DownscaleRgba, KeepsAnEdgeWhereItWas) {
  // Left half black, right half white: the edge stays in the middle, sharp to a pixel or two.
  RgbaImage image = flat(1024, 4, {255, 255, 255, 255});
  for (std::uint32_t y = 0; y < 4; ++y) {
    // Blackens R, G and B and leaves alpha at 255.
    for (std::uint32_t x = 0; x < 512; ++x) std::fill_n(image.pixels.begin() + (y * 1024 + x) * 4, 3, 0);
  }
  auto out = downscale_rgba(std::move(image), 512);
  ASSERT_TRUE(out);
  // Halving moves the edge from 512 to 256. Some six pixels away the values must be exact; right
  // beside it the filter may blend, so those two are just compared with the middle, 128.
  EXPECT_EQ(out->pixel(250, 1)[0], 0);
  EXPECT_EQ(out->pixel(262, 1)[0], 255);
  EXPECT_LT(out->pixel(255, 1)[0], 128);
  EXPECT_GT(out->pixel(256, 1)[0], 128);
}

TEST(StoredImageSize, ReadsTheHeaderOfEitherFormat) {
  TempDir dir;
  // The sides differ, so a swap of width and height would show.
  ASSERT_TRUE(save_cache_image(flat(7, 3, {0, 0, 0, 255}), true, dir.path() / "a.jpg"));
  ASSERT_TRUE(save_cache_image(flat(5, 9, {0, 0, 0, 0}), false, dir.path() / "a.png"));
  EXPECT_EQ(stored_image_size(dir.path() / "a.jpg")->width, 7u);
  EXPECT_EQ(stored_image_size(dir.path() / "a.jpg")->height, 3u);
  EXPECT_EQ(stored_image_size(dir.path() / "a.png")->width, 5u);
  EXPECT_EQ(stored_image_size(dir.path() / "a.png")->height, 9u);
  EXPECT_EQ(stored_image_size(dir.path() / "none.jpg").error(),
            "Cannot open cached preview: No such file or directory");
  input_fixtures::write_bytes(dir.path() / "bad.jpg", "not a jpeg");
  EXPECT_EQ(stored_image_size(dir.path() / "bad.jpg").error(), "Cannot read dimensions: not a JPEG file");
}

}  // namespace
}  // namespace folvane
