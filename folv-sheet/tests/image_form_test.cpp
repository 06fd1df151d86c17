/*
 * Checks how an image file becomes a form XObject: baseline JPEG data goes in as it is, while the
 * other images are decoded to 8-bit grey or RGB and deflated. The tests write small images into a
 * temporary directory, convert them, and compare dictionaries, content and samples exactly. One
 * test goes on through the sheet writer and has external PDF tools list and render the result, so
 * those tools must be installed. The last ones cover failures: bad or missing files, pipes, and a
 * chunk whose declared size must be refused under a memory limit.
 */
#include "folv/sheet/images/image_form.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include <zlib.h>

#include <fmt/format.h>

#include "folv/pdf/stream_decode.hpp"
#include "folv/sheet/pages/input_xobject.hpp"
#include "folv/sheet/writer/writer.hpp"
#include "child_process.hpp"
#include "image_fixtures.hpp"
#include "writer_fixtures.hpp"

namespace folv::sheet {
namespace {

using pdf::testing::quote;
using pdf::testing::run_tool;
using pdf::testing::TempDir;
using namespace testing;

// The image is the first extra XObject of the blob. The reference points into the blob, so the
// blob must outlive it.
const pdf::Stream& image_of(const XObjectBlob& blob) { return *blob.extra_xobjects.at(0).second.as_stream(); }

// An empty document is enough for decoding, as the image dictionaries expected here hold direct
// values and no references.
std::string samples_of(const XObjectBlob& blob) {
  pdf::Document document;
  return *pdf::decode_stream(document, image_of(blob)).value();
}

// Comparing the written syntax checks the keys, their order and their values at once, so an added
// or reordered key fails the test.
std::string dict_text(const pdf::Dictionary& dict) { return pdf::to_pdf_syntax(pdf::Object(dict)); }

TEST(ImageToXObject, BaselineJpegIsEmbeddedByteForByte) {
  TempDir dir;
  struct Case {
    JpegKind kind;
    std::vector<std::uint8_t> pixel;
    std::string_view space;
  };
  // The colour space must follow the number of components in the file: three give DeviceRGB, one
  // gives DeviceGray.
  for (const Case& c : {Case{JpegKind::Rgb, {200, 30, 30}, "DeviceRGB"}, Case{JpegKind::Grey, {90}, "DeviceGray"}}) {
    SCOPED_TRACE(c.space);
    const auto path = dir / "photo.JPG";  // the extension test ignores case
    write_jpeg(path, c.kind, 800, 600, c.pixel);
    auto blob = image_to_xobject(path);
    ASSERT_TRUE(blob.has_value()) << blob.error().message();
    const std::string file = pdf::testing::read_bytes(path);
    // Equal bytes prove that the picture was not compressed a second time, which would lose
    // quality.
    EXPECT_EQ(image_of(*blob).bytes(), file);
    EXPECT_EQ(dict_text(image_of(*blob).dict),
              fmt::format("<</Type /XObject /Subtype /Image /Width 800 /Height 600 /BitsPerComponent 8 /ColorSpace "
                          "/{} /Filter /DCTDecode /Length {}>>",
                          c.space, file.size()));
    // One pixel becomes one point: the matrix scales the unit square of the image to 800 by 600,
    // the same size as the /BBox.
    EXPECT_EQ(content_bytes(*blob), "q 800 0 0 600 0 0 cm /Im0 Do Q");
    // The form's own resource for Im0 is null; the image travels beside it in extra_xobjects under
    // that name, so the two names must agree. The length of 30 is that of the content string
    // above.
    EXPECT_EQ(dict_text(blob->dict),
              "<</Type /XObject /Subtype /Form /FormType 1 /BBox [0 0 800 600] /Matrix [1 0 0 1 0 0] "
              "/Resources <</XObject <</Im0 null>>>> /Length 30>>");
    EXPECT_EQ(blob->extra_xobjects.at(0).first, "Im0");
    EXPECT_EQ(blob->width, 800);
    EXPECT_EQ(blob->height, 600);
    EXPECT_EQ(blob->page, 1u);
  }
}

// The frame is read by the decoder, which skips junk bytes before a marker as every reader
// does: such a file passes through as it is, and the colour conversion reads it alike.
TEST(ImageToXObject, JpegWithJunkBeforeAMarkerPassesThrough) {
  TempDir dir;
  const auto path = dir / "junk.jpg";
  write_jpeg(path, JpegKind::Rgb, 40, 30, {200, 30, 30});
  std::string bytes = pdf::testing::read_bytes(path);
  // Bytes 0 to 3 are the start marker and the first segment's marker; bytes 4 and 5 hold that
  // segment's length, high byte first and counting themselves. With the usual 16-byte JFIF header
  // this gives 4 + 16 = 20. The casts keep a byte above 127 from turning negative.
  const std::size_t second_marker =
      4 + ((std::size_t{static_cast<std::uint8_t>(bytes[4])} << 8) | static_cast<std::uint8_t>(bytes[5]));
  // The length is given because the junk starts with a NUL. None of its bytes is 0xFF, so none can
  // pass for a marker.
  bytes.insert(second_marker, "\x00\x11\x22", 3);
  pdf::testing::write_bytes(path, bytes);
  auto blob = image_to_xobject(path);
  ASSERT_TRUE(blob.has_value()) << blob.error().message();
  EXPECT_EQ(image_of(*blob).bytes(), bytes);
  EXPECT_EQ(image_of(*blob).dict.get("Filter")->as_name(), "DCTDecode");
  EXPECT_EQ(blob->width, 40);
  EXPECT_EQ(blob->height, 30);
}

TEST(ImageToXObject, OtherImagesAreDecodedToEightBitFlate) {
  TempDir dir;
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> write;
    std::string_view space;
    std::string first_pixel;
  };
  const std::vector<Case> cases{
      {"grey.png", [](auto& p) { write_png(p, PngKind::Grey, 3, 2, {77}); }, "DeviceGray", "\x4D"},
      {"grey16.png", [](auto& p) { write_png(p, PngKind::Grey16, 3, 2, {255}); }, "DeviceGray", "\xFF"},
      {"rgb.png",
       [](auto& p) {
         write_png(p, PngKind::Rgb, 3, 2, {10, 20, 30});
       },
       "DeviceRGB", "\x0A\x14\x1E"},
      {"palette.png",
       [](auto& p) {
         write_png(p, PngKind::Palette, 3, 2, {0, 0, 255});
       },
       "DeviceRGB", std::string("\0\0\xFF", 3)},
      {"clear.png",
       [](auto& p) {
         // Fully transparent red must come out white: the colour under zero alpha may not show
         // through.
         write_png(p, PngKind::Rgba, 3, 2, {255, 0, 0, 0});
       },
       "DeviceRGB", "\xFF\xFF\xFF"},
      {"half.png",
       [](auto& p) {
         // Half-transparent red over white: red stays 255, green and blue become 255 × (255 − 128)
         // / 255 = 127, or 0x7F. The blend works on the stored values; one done in linear light
         // would give a lighter pink.
         write_png(p, PngKind::Rgba, 3, 2, {255, 0, 0, 128});
       },
       "DeviceRGB", "\xFF\x7F\x7F"},
      {"pages.tif",
       [](auto& p) {
         // The second page is 4 pixels wide, so the expected width of 3 also shows that the first
         // page was taken.
         write_tiff(p, 3, 2, 2, {0, 255, 0});
       },
       "DeviceRGB", std::string("\0\xFF\0", 3)},
      {"pic.webp",
       [](auto& p) {
         write_webp(p, 3, 2, {0, 0, 255, 0});
       },
       "DeviceRGB", "\xFF\xFF\xFF"},
      {"cmyk.jpg",
       [](auto& p) {
         // These files store inverted inks, so four times 255 is no ink at all and must give
         // white. Being CMYK, the file is decoded to RGB although it is a baseline JPEG.
         write_jpeg(p, JpegKind::Cmyk, 3, 2, {255, 255, 255, 255});
       },
       "DeviceRGB", "\xFF\xFF\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.write(dir / c.name);
    auto blob = image_to_xobject(dir / c.name);
    ASSERT_TRUE(blob.has_value()) << blob.error().message();
    const pdf::Stream& image = image_of(*blob);
    EXPECT_EQ(dict_text(image.dict),
              fmt::format("<</Type /XObject /Subtype /Image /Width 3 /Height 2 /BitsPerComponent 8 /ColorSpace /{} "
                          "/Filter /FlateDecode /Length {}>>",
                          c.space, image.bytes().size()));
    const std::string samples = samples_of(*blob);
    // Six pixels, so 6 bytes for grey and 18 for RGB; a kept alpha channel or row padding would
    // change the size.
    EXPECT_EQ(samples.size(), 6 * c.first_pixel.size());  // no alpha is kept
    EXPECT_EQ(samples.substr(0, c.first_pixel.size()), c.first_pixel);
    EXPECT_EQ(content_bytes(*blob), "q 3 0 0 2 0 0 cm /Im0 Do Q");
  }
}

// Samples are taken as stored: neither 16-bit depth nor a gAMA chunk lightens them.
TEST(ImageToXObject, PngSamplesAreReadAsStored) {
  TempDir dir;
  struct Case {
    std::string name;
    int depth;
    int color_type;
    std::string row;
    std::optional<double> gamma;
    std::string first_pixel;
  };
  // Rows hold three pixels: 3 bytes for 8-bit grey, 6 for 16-bit grey, 18 for 16-bit RGB. A 16-bit
  // sample such as 0x8080 comes down to 0x80. The 4-bit sample 8 is spread over the full range, 8
  // × 17 = 136 or 0x88, since 15 has to become 255.
  const std::vector<Case> cases{
      {"grey 8", 8, PNG_COLOR_TYPE_GRAY, std::string(3, '\x80'), std::nullopt, "\x80"},
      {"grey 16", 16, PNG_COLOR_TYPE_GRAY, std::string(6, '\x80'), std::nullopt, "\x80"},
      {"grey 8, gAMA 1.0", 8, PNG_COLOR_TYPE_GRAY, std::string(3, '\x80'), 1.0, "\x80"},
      {"grey 16, gAMA 1.0", 16, PNG_COLOR_TYPE_GRAY, std::string(6, '\x80'), 1.0, "\x80"},
      {"RGB 16", 16, PNG_COLOR_TYPE_RGB, std::string("\x80\x80\x40\x40\xC0\xC0").append(12, '\0'), 0.45455,
       "\x80\x40\xC0"},
      {"grey 4", 4, PNG_COLOR_TYPE_GRAY, "\x80\x00", std::nullopt, "\x88"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "p.png";
    // Each case overwrites the same file, so the name cannot influence the result.
    write_png_rows(path, 3, 2, c.depth, c.color_type, c.row, c.gamma);
    auto blob = image_to_xobject(path);
    ASSERT_TRUE(blob.has_value()) << blob.error().message();
    EXPECT_EQ(samples_of(*blob).substr(0, c.first_pixel.size()), c.first_pixel);
  }
  // A 16-bit file written as linear light by the simplified writer gives its samples too.
  write_png(dir / "linear.png", PngKind::Grey16, 3, 2, {0x80});
  // The writer repeats the byte, so the file holds 0x8080; treating that as linear light and
  // converting it to sRGB would give a clearly lighter value than 0x80.
  auto linear = image_to_xobject(dir / "linear.png");
  ASSERT_TRUE(linear.has_value()) << linear.error().message();
  EXPECT_EQ(samples_of(*linear).substr(0, 1), "\x80");
}

TEST(ImageToXObject, ProgressiveJpegFallsBackToDecoding) {
  TempDir dir;
  write_jpeg(dir / "p.jpg", JpegKind::Progressive, 16, 8, {255, 255, 255});
  auto blob = image_to_xobject(dir / "p.jpg");
  ASSERT_TRUE(blob.has_value()) << blob.error().message();
  // The extension is that of a JPEG, so it is the kind of frame inside that rules out embedding.
  EXPECT_EQ(image_of(*blob).dict.get("Filter")->as_name(), "FlateDecode");
  EXPECT_EQ(samples_of(*blob).size(), 16u * 8 * 3);
}

TEST(ImageToXObject, FailuresNameThePathAndTheCause) {
  TempDir dir;
  write_png(dir / "x.jpeg", PngKind::Rgb, 2, 2, {1, 2, 3});  // PNG data under a JPEG name
  write_jpeg(dir / "full.jpg", JpegKind::Rgb, 8, 8, {1, 2, 3});
  const std::string jpeg = pdf::testing::read_bytes(dir / "full.jpg");
  // Forty bytes end inside the first quantization table, before the frame header, so there is no
  // size to read.
  pdf::testing::write_bytes(dir / "cut.jpg", jpeg.substr(0, 40));
  pdf::testing::write_bytes(dir / "x.bmp", "BM");
  struct Case {
    std::string name;
    std::string prefix;
  };
  // A missing JPEG fails while the file is being read and a missing PNG in its decoder, hence the
  // two prefixes. The last case is an extension that no decoder takes.
  for (const Case& c : {Case{"missing.jpg", "cannot read image"}, Case{"missing.png", "cannot decode image"},
                        Case{"x.jpeg", "cannot decode image"}, Case{"cut.jpg", "cannot decode image"},
                        Case{"x.bmp", "cannot decode image"}}) {
    SCOPED_TRACE(c.name);
    auto blob = image_to_xobject(dir / c.name);
    ASSERT_FALSE(blob.has_value());
    EXPECT_EQ(blob.error().kind(), core::CoreError::Kind::Pdf);
    // The prefix ends with a colon and a space after the path, so a cause has its place there
    // while its wording stays free.
    EXPECT_TRUE(blob.error().message().starts_with(fmt::format("pdf: {} {}: ", c.prefix, (dir / c.name).string())))
        << blob.error().message();
  }
  // A FIFO in place of an image is refused by every decoder instead of blocking the export.
  for (const char* name : {"pipe.png", "pipe.jpg", "pipe.tif", "pipe.webp"}) {
    SCOPED_TRACE(name);
    // Opening a pipe for reading waits until someone writes, and here nobody does: a decoder
    // without the check would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
    auto blob = image_to_xobject(dir / name);
    ASSERT_FALSE(blob.has_value());
    EXPECT_TRUE(blob.error().message().ends_with(": not a regular file")) << blob.error().message();
  }
}

// Every kind placed on one sheet: the independent tools see each image and the
// transparent PNG shows white behind it.
TEST(ImageToXObject, ImagesOnASheetPassTheCheckers) {
  TempDir dir;
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> write;
    std::string listed;  // width, height, colour, comp, bpc, enc as pdfimages lists them
  };
  // Each image has its own width, 40 to 44, so a line of the listing can be matched to one case.
  const std::vector<Case> cases{
      {"a.png",
       [](auto& p) {
         write_png(p, PngKind::Rgba, 40, 20, {255, 0, 0, 0});
       },
       "40 20 rgb 3 8 image"},
      {"b.png", [](auto& p) { write_png(p, PngKind::Grey16, 41, 20, {0}); }, "41 20 gray 1 8 image"},
      {"c.jpg",
       [](auto& p) {
         write_jpeg(p, JpegKind::Rgb, 42, 20, {0, 0, 255});
       },
       "42 20 rgb 3 8 jpeg"},
      {"d.jpg", [](auto& p) { write_jpeg(p, JpegKind::Grey, 43, 20, {0}); }, "43 20 gray 1 8 jpeg"},
      {"e.tif",
       [](auto& p) {
         write_tiff(p, 44, 20, 1, {0, 255, 0});
       },
       "44 20 rgb 3 8 image"},
  };
  std::map<core::InputId, std::filesystem::path> paths;
  EmbeddedInputs blobs;
  plan::PlannedSheet sheet;
  sheet.index = 1;
  pdf::SourceCache cache;
  FormSources sources(cache);
  for (std::uint32_t i = 0; i < cases.size(); ++i) {
    const auto path = dir / cases[i].name;
    cases[i].write(path);
    // Page 2 is asked for: an image has its one page whatever the request.
    auto blob = load_input_xobject(sources, path, core::InputKind::Png, std::nullopt, 2);
    ASSERT_TRUE(blob.has_value()) << blob.error().message();
    // Stored under page 1 although page 2 was requested, in line with the page number the cells
    // below ask for.
    blobs.emplace(EmbeddedKey{path, 1}, std::move(*blob));
    paths[plan::testing::id_of(i + 1)] = path;
    // Left edges at 10, 70, 130, 190 and 250: steps of 60 keep images of at most 44 points apart,
    // and the last ends at 294 on a sheet 400 wide.
    sheet.front.push_back(cell_at(i, i + 1, 1, 10 + 60.0 * i, 10));
  }
  WriterOptions options;
  options.title = "Images";
  options.sheet_size_pt = {400, 100};
  PdfWriter writer(options, text_marks());
  // The paths are moved in before the page is appended and are not used here afterwards.
  writer.set_input_paths(std::move(paths));
  ASSERT_TRUE(writer.append_sheet_page(sheet, blobs, core::Side::Front));
  const auto out = dir / "out.pdf";
  ASSERT_TRUE(std::move(writer).finish(out).has_value());

  auto check = run_tool("qpdf --check " + quote(out));
  EXPECT_EQ(check.status, 0) << check.output;
  std::string list;
  // Runs of spaces are squeezed to one, so the column padding of the tool does not matter when the
  // expected text is searched.
  for (char c : run_tool("pdfimages -list " + quote(out)).output) {
    if (c != ' ' || (!list.empty() && list.back() != ' ')) list += c;
  }
  for (const Case& c : cases) EXPECT_NE(list.find(c.listed), std::string::npos) << c.name << "\n" << list;

  // At 72 dots per inch a point is a pixel, so the page renders as 400 by 100 and sheet
  // coordinates can be used directly.
  auto render = run_tool(fmt::format("pdftoppm -r 72 -singlefile {} {}", quote(out), quote(dir / "page")));
  ASSERT_EQ(render.status, 0) << render.output;
  const std::string ppm = pdf::testing::read_bytes(dir / "page.ppm");
  // The transparent PNG covers x 10..50, y 70..90 from the top; red where the alpha is
  // zero would be a kept colour, white is the composite.
  const std::size_t header = ppm.find("255\n") + 4;
  // Row 80, column 30 is the middle of the transparent PNG.
  const std::size_t at = header + (80 * 400 + 30) * 3;
  EXPECT_EQ(ppm.substr(at, 3), "\xFF\xFF\xFF");
  const std::size_t blue = header + (80 * 400 + 150) * 3;  // c.jpg at x 130..172
  // JPEG loses a little, so the blue is checked with bounds: the first byte of the pixel is red
  // and must be low, the third is blue and must be high.
  EXPECT_LT(static_cast<unsigned char>(ppm[blue]), 40);
  EXPECT_GT(static_cast<unsigned char>(ppm[blue + 2]), 200);
}

// A PNG chunk: its length, type and data, and the CRC of type and data.
std::string png_chunk(std::string_view type, std::string_view data, std::uint32_t declared) {
  std::string chunk;
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>(declared >> shift);
  chunk.append(type).append(data);
  // The sum starts after the four length bytes, as PNG defines it, so a false length still leaves
  // a matching CRC.
  const auto crc = static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4)));
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>(crc >> shift);
  return chunk;
}

// A 57-byte PNG whose text chunk declares 1 GiB is refused, naming the chunk, before the
// declared size is taken.
TEST(ImageToXObject, ChunksBeyondTheirLimitsAreRefusedUnread) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reserves more address space than a limit leaves";
#else
  TempDir dir;
  // The explicit length of 13 keeps the NUL bytes, with which the literal begins.
  const std::string ihdr("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13);  // 1 × 1, 8-bit RGB
  // 8 signature bytes, 25 of header chunk (4 + 4 + 13 + 4) and 24 of the text chunk make 57. The
  // cut leaves 16 of its 19 data bytes and no CRC.
  const std::string file = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr, 13) +
                           png_chunk("tEXt", std::string("Comment\0a lost text", 19), 1u << 30).substr(0, 24);
  ASSERT_EQ(file.size(), 57u);
  pdf::testing::write_bytes(dir / "text.png", file);
  // In this style the child process starts the test afresh instead of continuing from a fork of a
  // program that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The memory limit is set in the child alone, so later tests keep theirs. With 100 MiB as the
  // limit, a reader that reserved the declared 1 GiB would run out of memory and report something
  // else; the matcher wants the refusal naming the chunk, and the text "decoded" would fail it
  // too.
  EXPECT_EXIT(pdf::testing::exit_with_report([&] {
                pdf::testing::limit_address_space(std::uint64_t{100} << 20);
                auto blob = image_to_xobject(dir / "text.png");
                return blob ? std::string("decoded") : blob.error().message();
              }),
              ::testing::ExitedWithCode(0), ::testing::EndsWith("tEXt: chunk data is too large"));
#endif
}

}  // namespace
}  // namespace folv::sheet
