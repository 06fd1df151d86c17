/*
 * Checks the `input_thumbnail` command through the command harness: the size and format of its
 * pictures, how its cached files are reused and replaced, its refusals, and which PDF annotations
 * it leaves out. A test writes a file into a temporary folder, makes a job from it, reads the
 * input's id back from the job and asks for a page. The command answers with the path of a picture
 * file, which the tests then decode, overwrite or delete. `XDG_DATA_HOME` points at the same
 * temporary folder, so the cache and the source files live together and each test starts with an
 * empty cache.
 */
#include "folvane/previews/input_thumbnail.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>

#include "commands/command_harness.hpp"
#include "folvane/previews/cache_image.hpp"
#include "inputs/inputs_fixtures.hpp"
#include "log_capture.hpp"
#include "previews/raster_fixtures.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
namespace core = folv::core;
using input_fixtures::ScopedEnv;
using testing::CommandHarness;

// A PNG of `width` × `height`; `clear` of its rows from the top fully transparent.
void write_png(const fs::path& path, std::uint32_t width, std::uint32_t height, std::uint32_t clear = 0) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4, 200);
  // Walks the pixels row by row, so the first `width` × `clear` of them get alpha 0: for 300 × 200
  // with 150 clear rows, 45,000 of 60,000.
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
    pixels[i * 4 + 3] = i < std::size_t{width} * clear ? 0 : 255;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  // The first 0 asks for no conversion to 8 bits; the second, the row stride, tells libpng that
  // the rows are packed without padding.
  png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr);
  png_image_free(&image);
}

class InputThumbnail : public ::testing::Test {
 protected:
  // The id of the one input of a new job holding the file.
  std::string input_of(const fs::path& file) {
    // Each call makes a job of its own, so two files of equal content still give two distinct
    // input ids.
    const std::string job = harness.job_with_input(file);
    return harness.ok("job_get", {{"id", job}})["inputs"][0]["id"];
  }
  // `page` and `force` are raw JSON so that a test can pass a value of the wrong type; a null
  // `force` is left out of the arguments altogether.
  CommandResult thumbnail(const std::string& input, core::Json page, core::Json force = nullptr) {
    core::Json args{{"inputId", input}, {"page", page}};
    if (!force.is_null()) args["force"] = force;
    return harness.call("input_thumbnail", args);
  }
  // The reply is a JSON string, so it is parsed to remove the quotes. A failed reply records a
  // failure and gives an empty path, and the test runs on.
  fs::path path_of(const CommandResult& reply) {
    EXPECT_TRUE(reply) << reply.error();
    return reply ? fs::path(core::parse_json(*reply)->get<std::string>()) : fs::path();
  }
  fs::path folder() const { return dir.path() / "Folvane" / "thumbnails"; }

  // The order of these members matters: `data_home` needs the path of `dir`, and the harness is
  // built once the variable is set and destroyed before the folder goes.
  input_fixtures::TempDir dir;
  ScopedEnv data_home{"XDG_DATA_HOME", dir.path().string()};
  CommandHarness harness;
};

TEST_F(InputThumbnail, EachKindGivesAPictureOfAtMost512Pixels) {
  write_png(dir.path() / "small.png", 300, 200);
  write_png(dir.path() / "photo.png", 3000, 2000);
  write_png(dir.path() / "logo.png", 300, 200, 150);
  input_fixtures::write_bytes(dir.path() / "art.svg",
                              R"(<svg xmlns="http://www.w3.org/2000/svg" width="200pt" height="100pt">)"
                              R"(<rect width="100%" height="100%" fill="#0a0"/></svg>)");
  input_fixtures::write_bytes(dir.path() / "doc.pdf", testing::filled_pdf(2, 595, 842));
  struct Case {
    std::string file;
    std::uint32_t page;
    std::string extension;
    std::uint32_t width, height;
  };
  // The longer side is capped at 512: 3000 × 2000 gives 2000 · 512 / 3000 = 341 rows, and 595 ×
  // 842 pt gives 362 columns. The small PNG keeps its size, while the SVG is enlarged. `logo.png`
  // differs from `small.png` in its transparent rows, hence the `.png` result. The SVG accepts
  // page 7, and its file name carries that number.
  for (const Case& c : {Case{"small.png", 1, ".jpg", 300, 200}, Case{"photo.png", 1, ".jpg", 512, 341},
                        Case{"logo.png", 1, ".png", 300, 200}, Case{"art.svg", 7, ".jpg", 512, 256},
                        Case{"doc.pdf", 2, ".jpg", 362, 512}}) {
    const std::string input = input_of(dir.path() / c.file);
    const fs::path file = path_of(thumbnail(input, c.page));
    EXPECT_EQ(file.parent_path(), folder()) << c.file;
    EXPECT_EQ(file.extension(), c.extension) << c.file;
    EXPECT_TRUE(file.stem().string().ends_with(fmt::format("_{}", c.page))) << file;
    auto image = decode_image_file(file);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, c.width) << c.file;
    EXPECT_EQ(image->height, c.height) << c.file;
  }
}

TEST_F(InputThumbnail, EqualContentSharesItsFileAndForceReplacesIt) {
  write_png(dir.path() / "a.png", 40, 30);
  fs::copy_file(dir.path() / "a.png", dir.path() / "b.png");
  const std::string first = input_of(dir.path() / "a.png");
  const std::string second = input_of(dir.path() / "b.png");
  const fs::path file = path_of(thumbnail(first, 1));
  input_fixtures::write_bytes(file, "cached");  // a hit serves the file as it is
  EXPECT_EQ(path_of(thumbnail(second, 1)), file);
  EXPECT_EQ(input_fixtures::read_bytes(file), "cached");

  // A file of the same stem in the other format stands for an older picture; a forced refresh has
  // to remove it too, not just overwrite the one it writes.
  fs::path png = file;
  png.replace_extension(".png");
  input_fixtures::write_bytes(png, "other");
  folv::core::testing::LogCapture log({"folvane_lib::commands"});
  EXPECT_EQ(path_of(thumbnail(second, 1, true)), file);
  EXPECT_FALSE(fs::exists(png));
  EXPECT_EQ(decode_image_file(file)->width, 40u);
  const std::string hash = file.stem().string().substr(0, 64);
  EXPECT_EQ(std::ranges::count(log.lines(), "input_thumbnail: forced refresh, evicted cache for " + hash + "#1"), 1);
  EXPECT_EQ(path_of(thumbnail(second, 1, false)), file);
}

TEST_F(InputThumbnail, AnEmptyFileIsPassedOver) {
  write_png(dir.path() / "a.png", 40, 30);
  const std::string input = input_of(dir.path() / "a.png");
  const fs::path jpg = path_of(thumbnail(input, 1));
  fs::path png = jpg;
  png.replace_extension(".png");
  // The JPEG is emptied while a valid 2 × 2 PNG (16 bytes of RGBA) lies beside it, so the lookup
  // must go on to the second extension instead of serving the empty file or drawing anew.
  ASSERT_TRUE(save_cache_image(RgbaImage{2, 2, std::vector<std::uint8_t>(16, 0)}, false, png));
  input_fixtures::write_bytes(jpg, "");
  EXPECT_EQ(path_of(thumbnail(input, 1)), png);
  fs::remove(png);
  EXPECT_EQ(path_of(thumbnail(input, 1)), jpg);  // rebuilt
  EXPECT_GT(fs::file_size(jpg), 0u);
}

TEST_F(InputThumbnail, Refusals) {
  const std::string unknown = core::Ulid::generate().to_string();
  EXPECT_EQ(thumbnail(unknown, 1).error(), "Input not found: " + unknown);
  input_fixtures::write_bytes(dir.path() / "doc.pdf", testing::filled_pdf(1, 100, 100));
  const std::string input = input_of(dir.path() / "doc.pdf");
  EXPECT_EQ(thumbnail(input, 2).error(), "doc.pdf: Render failed: page is outside the document (pages are 1-based)");
  // A failed render must leave nothing in the cache, whether or not the folder was made.
  EXPECT_TRUE(!fs::exists(folder()) || fs::is_empty(folder()));
  EXPECT_TRUE(thumbnail(input, 1, "yes").error().starts_with("invalid args `force` for command `input_thumbnail`"));
}

// The mean grey of rows [from, to) of a picture, 0 black to 255 white.
double mean_grey(const RgbaImage& image, std::uint32_t from, std::uint32_t to) {
  double sum = 0;
  for (std::uint32_t y = from; y < to; ++y) {
    // Reads the green channel alone, which equals the grey level for the black and white pages
    // measured here. `to` must be greater than `from`, or the division below has no valid row
    // count.
    for (std::uint32_t x = 0; x < image.width; ++x) sum += image.pixels[(std::size_t{y} * image.width + x) * 4 + 1];
  }
  return sum / (double(to - from) * image.width);
}

// Three 100 × 100 pt pages, each dark in its lower half, and over the upper half a stamp
// whose appearance is dark: flagged to print on page 2, printed and hidden on page 3, not
// flagged on page 1. The viewer prints page 2's stamp; the sheets print none, nor does the
// thumbnail draw it. Page 2 also counts two points to its unit, as the sheets place it.
std::string stamped_pdf() {
  auto stream = [](std::string_view dict, std::string_view data) {
    return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dict, data.size(), data);
  };
  auto page = [](int flags, std::string_view extra) {
    // In the annotation's `/F`, 2 is hidden and 4 is print, so 6 is both. The references rely on
    // the order of the list below: pages are objects 3 to 5, the shared content 6 and the stamp's
    // appearance 7.
    return fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] {} /Resources << >> /Contents 6 0 R "
        "/Annots [<< /Type /Annot /Subtype /Stamp /Rect [0 50 100 100] /F {} /AP << /N 7 0 R >> >>] >>",
        extra, flags);
  };
  return input_fixtures::pdf_from_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      page(0, ""),
      page(4, "/UserUnit 2"),
      page(6, ""),
      stream("", "0 g 0 0 100 50 re f"),
      stream("/Type /XObject /Subtype /Form /BBox [0 0 100 50]", "0 g 0 0 100 50 re f"),
  });
}

TEST_F(InputThumbnail, AStampAViewerPrintsIsNamedInThePlanAndLeftOffThePicture) {
  input_fixtures::write_bytes(dir.path() / "stamped.pdf", stamped_pdf());
  const std::string job = harness.job_with_input(dir.path() / "stamped.pdf");
  const std::string plan = harness.ok("plan_compute", {{"id", job}}).dump();
  EXPECT_NE(plan.find(R"({"AnnotationsNotPrinted":{"input":"stamped.pdf","page_count":1,"pages":[2]}})"),
            std::string::npos)
      << plan;

  const std::string input = harness.ok("job_get", {{"id", job}})["inputs"][0]["id"];
  for (const std::uint32_t page : {1u, 2u, 3u}) {
    SCOPED_TRACE(page);
    auto image = decode_image_file(path_of(thumbnail(input, page)));
    ASSERT_TRUE(image) << image.error();
    // Pages are drawn at one pixel to the point below the cap, so 100 units of two points each
    // make 200 pixels.
    const std::uint32_t side = page == 2 ? 200 : 100;
    ASSERT_EQ(image->width, side);
    ASSERT_EQ(image->height, side);
    // Two rows are left out at each edge and beside the middle, so blending there cannot sway the
    // mean: rows 2 to 47 of a 100-pixel page. A drawn stamp would pull this mean close to 0.
    EXPECT_GT(mean_grey(*image, 2, side / 2 - 2), 240);  // the stamp's half stays white
    EXPECT_LT(mean_grey(*image, side / 2 + 2, side - 2), 15);  // the page's own content
  }
}

}  // namespace
}  // namespace folvane
