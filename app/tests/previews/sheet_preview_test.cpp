/*
 * Drives previews through the command harness, from a job with PDF inputs to a picture on disk,
 * and checks caching, refusals and agreement with the export. A preview_render call names a sheet,
 * a side and a dpi; the reply gives the picture's path and pixel size, while the previews folder
 * shows which PDFs and pictures were built or pruned. Order matters wherever a job's state
 * changes, because the next build removes the files of the old state, so anything needed from them
 * is read first.
 */
#include "folvane/previews/sheet_preview.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <future>

#include "commands/command_harness.hpp"
#include "folvane/previews/cache_image.hpp"
#include "folvane/previews/preview_cache.hpp"
#include "inputs/inputs_fixtures.hpp"
#include "previews/raster_fixtures.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
namespace core = folv::core;
using core::Json;
using input_fixtures::ScopedEnv;
using testing::CommandHarness;

// Points in a millimetre: 72 to the inch of 25.4 mm, about 2.835.
constexpr double kMm = 72.0 / 25.4;

// Tells whether a file was touched between two looks: a replacement changes the inode, a rewrite
// in place the modification time.
struct FileId {
  ino_t inode = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileId&) const = default;
};

FileId file_id(const fs::path& path) {
  // Zeroed first, so a path that cannot be read gives inode 0 and time 0 instead of leftover
  // memory.
  struct stat st {};
  ::stat(path.c_str(), &st);
  return {st.st_ino, st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec};
}

class SheetPreview : public ::testing::Test {
 protected:
  // A job of `pages` pages of 300 × 400 pt, two-up on A3, two-sided when asked.
  std::string job_of(std::size_t pages, bool duplex, const std::vector<std::string>& colours = {"1 0 0"}) {
    // The counter numbers the inputs in1.pdf, in2.pdf and so on. The name appears in render
    // errors, so the order of job_of calls in a test can matter.
    const fs::path pdf = dir.path() / fmt::format("in{}.pdf", ++inputs);
    input_fixtures::write_bytes(pdf, testing::filled_pdf(pages, 300, 400, colours));
    const std::string job = harness.job_with_input(pdf);
    if (duplex) set(job, R"({"duplex":"LongEdge"})");
    return job;
  }
  // Returns nothing because ASSERT_TRUE needs a void function. A failure here ends this method,
  // not the test that called it.
  void set(const std::string& job, const std::string& patch) {
    ASSERT_TRUE(harness.call("job_set", {{"id", job}, {"patch", {{"merge_patch_json", patch}}}}));
  }
  // Sheet and dpi are passed on as raw JSON and the result comes back unchecked, which lets the
  // tests of refusals read the error.
  CommandResult preview(const std::string& job, Json sheet, std::string_view side, Json dpi) {
    return harness.call("preview_render", {{"id", job}, {"sheet", sheet}, {"side", side}, {"dpi", dpi}});
  }
  // Records a failure without stopping, as ASSERT cannot be used in a function that returns a
  // value; a failed call gives a null Json.
  Json ok(const std::string& job, std::uint32_t sheet, std::string_view side, std::uint32_t dpi) {
    auto reply = preview(job, sheet, side, dpi);
    EXPECT_TRUE(reply) << reply.error();
    return reply ? *core::parse_json(*reply) : Json();
  }
  fs::path folder() const { return dir.path() / "Folvane" / "previews"; }
  // Index 0 is only meaningful when a single file matches, since the order is unspecified. The
  // iterator throws when the folder does not exist, so a preview has to be rendered first.
  std::vector<fs::path> files(std::string_view extension) const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder())) {
      if (entry.path().extension() == extension) out.push_back(entry.path());
    }
    return out;
  }
  // The reply's "png_path" can name a JPEG too. A picture that does not decode is recorded as a
  // failure and becomes a raster of 0 × 0.
  testing::Raster picture(const Json& reply) {
    auto image = decode_image_file(reply["png_path"].get<std::string>());
    EXPECT_TRUE(image) << image.error();
    return image ? testing::from_rgba(*image) : testing::Raster{};
  }

  input_fixtures::TempDir dir;
  // Stands between dir and harness on purpose: members are built in this order and destroyed in
  // reverse, so the variable is set for the harness's whole life and the folder outlasts both.
  ScopedEnv data_home{"XDG_DATA_HOME", dir.path().string()};
  CommandHarness harness;
  int inputs = 0;
};

TEST_F(SheetPreview, BuildsOnePdfPerJobStateAndSheetAndRendersEachSideOnce) {
  // Two pages on each side make four to a sheet, so eight pages fill two sheets.
  const std::string job = job_of(8, true);
  const Json first = ok(job, 1, "Front", 36);
  const std::string first_path = first["png_path"];
  EXPECT_TRUE(first_path.ends_with("_s1_front_36.jpg")) << first_path;
  EXPECT_EQ(fs::path(first_path).parent_path(), folder());
  EXPECT_EQ(picture(first).width, first["width_px"].get<std::uint32_t>());
  EXPECT_EQ(picture(first).height, first["height_px"].get<std::uint32_t>());
  ASSERT_EQ(files(".pdf").size(), 1u);
  const fs::path pdf = files(".pdf")[0];
  // Kept to show later that the PDF was reused and not written again.
  const FileId built = file_id(pdf);

  // The other side of the sheet renders from the same PDF, another sheet from its own.
  const Json back = ok(job, 1, "back", 36);
  EXPECT_TRUE(back["png_path"].get<std::string>().ends_with("_s1_back_36.jpg"));
  EXPECT_EQ(file_id(pdf), built);
  // The side is matched without regard to case, as "Front", "back" and "BACK" show, while file
  // names carry it in lower case.
  const Json second = ok(job, 2, "BACK", 36);
  EXPECT_TRUE(second["png_path"].get<std::string>().ends_with("_s2_back_36.jpg"));
  EXPECT_EQ(file_id(pdf), built);
  ASSERT_EQ(files(".pdf").size(), 2u);

  // A repeat is answered from the stored picture: one planted in its place proves it.
  ASSERT_TRUE(save_cache_image(RgbaImage{3, 2, std::vector<std::uint8_t>(24, 255)}, true, first_path));
  // The planted picture is 3 × 2 pixels, 24 bytes of RGBA, a size that no render of this sheet at
  // 36 dpi would have.
  const Json third = ok(job, 1, "front", 36);
  EXPECT_EQ(third, (Json{{"png_path", first_path}, {"width_px", 3}, {"height_px", 2}}));

  // An edit is a new state: a new PDF, and the old state's files pruned.
  set(job, R"({"name":"Edited"})");
  // A change of name alone is enough for a new key.
  const Json edited = ok(job, 1, "front", 36);
  EXPECT_NE(edited["png_path"], first_path);
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_FALSE(fs::exists(first_path));
  EXPECT_FALSE(fs::exists(back["png_path"].get<std::string>()));
  EXPECT_FALSE(fs::exists(second["png_path"].get<std::string>()));
  EXPECT_EQ(files(".pdf").size(), 1u);
  EXPECT_EQ(files(".jpg").size(), 1u);
}

TEST_F(SheetPreview, EmptyCachedFilesAreRebuiltAndJpegIsServedBeforePng) {
  const std::string job = job_of(2, false);
  const Json first = ok(job, 1, "front", 36);
  const fs::path jpg = first["png_path"].get<std::string>();
  const fs::path pdf = files(".pdf")[0];

  // Same name with another extension, so the PNG stands for the same job state, sheet, side and
  // dpi as the JPEG.
  fs::path png = jpg;
  png.replace_extension(".png");
  ASSERT_TRUE(save_cache_image(RgbaImage{5, 4, std::vector<std::uint8_t>(80, 0)}, false, png));
  EXPECT_EQ(ok(job, 1, "front", 36)["png_path"], jpg.string());  // both there: the JPEG
  // An emptied JPEG counts as missing: the PNG answers in its place, and the empty file is deleted
  // on the way.
  input_fixtures::write_bytes(jpg, "");
  EXPECT_EQ(ok(job, 1, "front", 36), (Json{{"png_path", png.string()}, {"width_px", 5}, {"height_px", 4}}));
  EXPECT_FALSE(fs::exists(jpg));

  input_fixtures::write_bytes(pdf, "");
  // The PNG has to go as well, or it would answer the request and the emptied PDF would never be
  // looked at.
  fs::remove(png);
  // The job has not changed, so its key has not either, and the new picture gets the same path as
  // the first.
  EXPECT_EQ(ok(job, 1, "front", 36)["png_path"], jpg.string());
  EXPECT_GT(fs::file_size(pdf), 0u);
}

// The PDF holds the sheet shown alone, its front and back, whichever sheet it is.
TEST_F(SheetPreview, TheLastSheetIsWrittenAloneFrontThenBack) {
  // Twelve pages at four to a sheet make three sheets, with red and blue pages in turn.
  const std::string job = job_of(12, true, {"1 0 0", "0 0 1"});
  const Json plan = harness.ok("plan_compute", {{"id", job}});
  ASSERT_EQ(plan["sheet_count"], 3);
  const Json back = ok(job, 3, "back", 36);
  ASSERT_EQ(files(".pdf").size(), 1u);
  const fs::path pdf = files(".pdf")[0];
  EXPECT_TRUE(pdf.filename().string().ends_with("_s3.pdf")) << pdf;
  const auto info = folv::pdf::testing::run_tool(fmt::format("pdfinfo '{}'", pdf.string()));
  const std::size_t pages = info.output.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info.output;
  // The label "Pages:" is six characters long and stoi skips the blanks after it. Two pages are
  // one sheet's front and back; the whole plan would have six.
  EXPECT_EQ(std::stoi(info.output.substr(pages + 6)), 2);
  EXPECT_EQ(folv::pdf::testing::run_tool(fmt::format("qpdf --check '{}'", pdf.string())).status, 0);
  // The picture is the back page as poppler renders it.
  const testing::Raster poppler = testing::poppler_page(pdf, 2, 36, dir.path());
  const testing::Raster ours = picture(back);
  // The widths are unsigned, so a poppler picture that is smaller, or empty after a failed run,
  // wraps to a huge number and fails here too.
  EXPECT_LE(poppler.width - ours.width, 1u);  // poppler rounds up where the rasteriser truncates
  EXPECT_LE(poppler.height - ours.height, 1u);
  EXPECT_EQ(testing::red_box(poppler).has_value(), testing::red_box(ours).has_value());
}

TEST_F(SheetPreview, RefusesInTheOrderOfItsChecks) {
  // Has to be the first job made: its input becomes in1.pdf, the name the last case expects in the
  // render error.
  const std::string duplex = job_of(8, true);
  const std::string simplex = job_of(2, false);
  const std::string empty = harness.new_job();
  const std::string unknown = core::Ulid::generate().to_string();
  const std::string missing_profile = core::Ulid::generate().to_string();
  const std::string pinned = job_of(2, false);
  set(pinned, fmt::format(R"({{"printer_profile":"{}"}})", missing_profile));
  struct Case {
    std::string job;
    Json sheet;
    std::string side;
    Json dpi;
    std::string error;
  };
  // Several cases are wrong in more than one way, which pins the order: the missing inputs are
  // reported before sheet 0, the side "sideways" and dpi 0, and the missing profile before the
  // side. Sheets count from 1, the side is not trimmed of blanks, and the dpi is judged last, by
  // the renderer.
  const std::vector<Case> cases = {
      {unknown, 1, "front", 72, "Job not found: " + unknown},
      {empty, 0, "sideways", 0, "No inputs attached – add a file before requesting a preview."},
      {pinned, 1, "sideways", 72,
       fmt::format("pinned printer profile {} does not exist in the printer profile store", missing_profile)},
      {duplex, 1, " front", 72, "Unknown preview side ' front': expected 'front' or 'back'"},
      {duplex, 1, "front ", 72, "Unknown preview side 'front ': expected 'front' or 'back'"},
      {duplex, 0, "front", 72, "Sheet 0 out of range (plan has 2 sheets)"},
      {duplex, 3, "front", 72, "Sheet 3 out of range (plan has 2 sheets)"},
      {simplex, 1, "back", 72, "Sheet 1 has no back side"},
      {duplex, 1, "front", 0,
       "sheet 1 front of in1.pdf: Render failed: render size 0x0 px is outside the supported range (dpi 1..=1200, at "
       "most 268435456 px)"},
  };
  for (const Case& c : cases) {
    auto reply = preview(c.job, c.sheet, c.side, c.dpi);
    ASSERT_FALSE(reply) << c.side << " replied " << *reply;
    EXPECT_EQ(reply.error(), c.error);
  }
  // The refused resolution still built the PDF, and stored no picture.
  EXPECT_EQ(files(".pdf").size(), 1u);
  // The whole run leaves no picture, so a refused request cannot later be answered from the cache.
  EXPECT_TRUE(files(".jpg").empty());
  EXPECT_TRUE(files(".png").empty());
  EXPECT_TRUE(ok(duplex, 2, "front", 36).is_object());  // the last sheet
}

TEST_F(SheetPreview, ThePictureIsWhatTheExportPrints) {
  // Four pages fill one two-sided sheet, each in its own colour, so a page in the wrong place or
  // on the wrong side shows up in the comparison.
  const std::string job = job_of(4, true, {"1 0 0", "0 0.5 1", "0.2 0.8 0.2", "1 1 0"});
  const Json back = ok(job, 1, "back", 72);
  const fs::path output = dir.path() / "export.pdf";
  ASSERT_EQ(*harness.call("job_export", {{"id", job},
                                         {"opts", {{"output_path", output.string()}, {"flavour", "Pdf17"}}},
                                         {"exportId", core::Ulid::generate().to_string()}}),
            "null");
  // The "null" reply says nothing about the finished export, so the output is read only after the
  // final event.
  ASSERT_TRUE(harness.events().wait_for_final());
  // Page 2 of the export is the back of sheet 1.
  const testing::Raster printed = testing::poppler_page(output, 2, 72, dir.path());
  const testing::Raster shown = picture(back);
  // These stop the test instead of just recording: the loops below run over the size of the shown
  // picture and read the printed one at the same places, so it must not be smaller.
  ASSERT_LE(printed.width - shown.width, 1u);  // poppler rounds up where the rasteriser truncates
  ASSERT_LE(printed.height - shown.height, 1u);
  std::size_t off = 0;
  double total = 0;
  for (std::uint32_t y = 0; y < shown.height; ++y) {
    for (std::uint32_t x = 0; x < shown.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        // Both bytes are promoted to int, so the difference can go below zero before abs.
        const int diff = std::abs(shown.at(x, y)[c] - printed.at(x, y)[c]);
        total += diff;
        if (diff > 48) ++off;
      }
    }
  }
  EXPECT_LT(total / static_cast<double>(shown.rgb.size()), 3.0);
  // The size counts channel values, three to a pixel: a picture of 100 × 100 has 30000, of which
  // fewer than 150 may be off by more than 48.
  EXPECT_LT(off, shown.rgb.size() / 200);  // edges and mark strokes antialiased apart
}

// How many pixels are clearly blue.
std::size_t blue_pixels(const testing::Raster& raster) {
  std::size_t count = 0;
  // The bound skips an incomplete last pixel and makes an empty raster count 0.
  for (std::size_t i = 0; i + 3 <= raster.rgb.size(); i += 3) {
    const auto* p = reinterpret_cast<const unsigned char*>(raster.rgb.data() + i);
    count += p[2] > 200 && p[0] < 60 && p[1] < 60;
  }
  return count;
}

// A page filled red, then a revision that fills it blue, whose "startxref" has a byte
// glued to its number: the reader passes over that revision, and the input's thumbnail,
// the sheet's preview and the export all show the red page; the plan says the reading
// recovered.
TEST_F(SheetPreview, APassedOverRevisionIsNeitherShownNorPrinted) {
  const std::string first = testing::filled_pdf(1, 300, 400, {"1 0 0"});
  std::string bytes = first;
  const std::string blue = "0 0 1 rg 0 0 300 400 re f";
  // The offset where the new object 4 begins, taken before it is appended because the table below
  // needs it. In filled_pdf's numbering object 4 is the content of the first page, so this
  // revision repaints that page.
  const std::size_t object = bytes.size();
  bytes += fmt::format("4 0 obj\n<< /Length {} >>\nstream\n{}\nendstream\nendobj\n", blue.size(), blue);
  const std::size_t xref = bytes.size();
  // "startxref" and the line break after it take ten characters, which leaves stoul at the number.
  // This offset becomes /Prev and links the new table to the first one.
  const std::size_t previous = std::stoul(first.substr(first.rfind("startxref") + 10));
  // Each entry must be exactly 20 bytes, hence the offset padded to ten digits and the blank
  // before the line break. The two sections list object 0 and the replaced object 4.
  bytes += fmt::format("xref\n0 1\n0000000000 65535 f \n4 1\n{:010} 00000 n \n", object);
  // The byte \xea directly after the offset is what spoils the revision; everything else in it is
  // well formed.
  bytes += fmt::format("trailer\n<< /Size 5 /Root 1 0 R /Prev {} >>\nstartxref\n{}\xea%%EOF\n", previous, xref);
  const fs::path pdf = dir.path() / "glued.pdf";
  input_fixtures::write_bytes(pdf, bytes);
  const std::string job = harness.job_with_input(pdf);
  const std::string input = harness.ok("job_get", {{"id", job}})["inputs"][0]["id"];

  // The notice is the only one expected, and names the input by its file name.
  const Json notices = harness.ok("plan_compute", {{"id", job}})["notices"];
  EXPECT_EQ(notices, Json::array({Json{{"ReadingRecovered", {{"input", "glued.pdf"}, {"reason", "repaired"}}}}}));

  auto thumbnail = harness.call("input_thumbnail", {{"inputId", input}, {"page", 1}});
  ASSERT_TRUE(thumbnail) << thumbnail.error();
  auto thumbnail_image = decode_image_file(core::parse_json(*thumbnail)->get<std::string>());
  ASSERT_TRUE(thumbnail_image) << thumbnail_image.error();
  const fs::path output = dir.path() / "export.pdf";
  ASSERT_EQ(*harness.call("job_export", {{"id", job},
                                         {"opts", {{"output_path", output.string()}, {"flavour", "Pdf17"}}},
                                         {"exportId", core::Ulid::generate().to_string()}}),
            "null");
  ASSERT_TRUE(harness.events().wait_for_final());
  // The three pictures differ in size and in what surrounds the page, so they are compared by
  // colour and not pixel by pixel.
  const std::pair<const char*, testing::Raster> pictures[] = {
      {"thumbnail", testing::from_rgba(*thumbnail_image)},
      {"preview", picture(ok(job, 1, "front", 36))},
      {"export", testing::poppler_page(output, 1, 36, dir.path())},
  };
  for (const auto& [name, raster] : pictures) {
    SCOPED_TRACE(name);
    // Red must be present as well as blue absent, or a blank picture would pass.
    EXPECT_TRUE(testing::red_box(raster).has_value());
    EXPECT_EQ(blue_pixels(raster), 0u);
  }
  // No copy of the file is left beside the thumbnails.
  for (const auto& entry : fs::directory_iterator(dir.path() / "Folvane" / "thumbnails")) {
    EXPECT_NE(entry.path().extension(), ".pdf") << entry.path();
  }
}

// A data merge's sheet is made as the export makes it and written alone: the preview
// holds one sheet of the expansion, whichever it shows.
TEST_F(SheetPreview, AMergedSheetIsWrittenAloneAsTheExportPrintsIt) {
  // A white page, so that the merged name is what tells one sheet from another.
  const fs::path page = dir.path() / "page.pdf";
  input_fixtures::write_bytes(page, testing::filled_pdf(1, 300, 400, {"1 1 1"}));
  // Four records, each name longer than the one before: four sheets, each its own ink.
  input_fixtures::write_bytes(dir.path() / "names.csv", "name\nW\nWW\nWWW\nWWWW\n");
  const std::string job = harness.job_with_input(page);
  harness.ok("vdp_attach_source", {{"id", job},
                                   {"source",
                                    {{"type", "csv"},
                                     {"stored_path", (dir.path() / "names.csv").string()},
                                     {"delimiter", ","},
                                     {"has_header", true}}}});
  // A copy of the stored job: the overlay is set on it directly and reaches the commands only
  // through the put below.
  core::Job stored = *harness.state().jobs().get(*core::Ulid::parse(job));
  // The box spans 40 to 290 pt across and 100 to 160 pt down, inside the page of 300 × 400 pt.
  stored.vdp->fields = {core::field_binding::Overlay{
      .name = "name",
      .cell_index = std::nullopt,
      .rect_pt = {40, 100, 250, 60},
      .font = {.family = "Helvetica", .size_pt = 48, .weight = 400, .italic = false, .color_cmyk = {0, 0, 0, 100}},
      .rotation_deg = 0,
      .align = {},
      .formatter = {},
      .rotate_with_cell = false}};
  harness.state().jobs().put(stored);

  // Four records make four one-sided sheets, so the fifth is out of range and the third has no
  // back.
  EXPECT_EQ(preview(job, 5, "front", 36).error(), "Sheet 5 out of range (plan has 4 sheets)");
  EXPECT_EQ(preview(job, 3, "back", 36).error(), "Sheet 3 has no back side");
  const Json third = ok(job, 3, "front", 72);
  ASSERT_EQ(files(".pdf").size(), 1u);
  const fs::path pdf = files(".pdf")[0];
  EXPECT_TRUE(pdf.filename().string().ends_with("_s3.pdf")) << pdf;
  const auto info = folv::pdf::testing::run_tool(fmt::format("pdfinfo '{}'", pdf.string()));
  const std::size_t pages = info.output.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info.output;
  // One page: the sheet is one-sided and written without its neighbours.
  EXPECT_EQ(std::stoi(info.output.substr(pages + 6)), 1);

  const fs::path output = dir.path() / "merged.pdf";
  ASSERT_EQ(*harness.call("job_export", {{"id", job},
                                         {"opts", {{"output_path", output.string()}, {"flavour", "Pdf17"}}},
                                         {"exportId", core::Ulid::generate().to_string()}}),
            "null");
  ASSERT_TRUE(harness.events().wait_for_final());
  const testing::Raster shown = picture(third);
  // Mean difference of a channel value between the shown sheet and one page of the export. The
  // sheets are one-sided, so page n of the export is sheet n.
  const auto mean_difference = [&](int printed_page) {
    const testing::Raster printed = testing::poppler_page(output, printed_page, 72, dir.path());
    EXPECT_LE(printed.width - shown.width, 1u);
    EXPECT_LE(printed.height - shown.height, 1u);
    double total = 0;
    for (std::uint32_t y = 0; y < shown.height; ++y) {
      for (std::uint32_t x = 0; x < shown.width; ++x) {
        for (int c = 0; c < 3; ++c) total += std::abs(shown.at(x, y)[c] - printed.at(x, y)[c]);
      }
    }
    return total / static_cast<double>(shown.rgb.size());
  };
  // The name covers a small part of the sheet: its letters make the difference.
  const double same = mean_difference(3);
  EXPECT_LT(same, 0.1);
  // Measured against the matching page and not a fixed limit, because a longer or shorter name
  // changes few pixels and moves the mean only a little.
  EXPECT_GT(mean_difference(2), 3 * same) << "the sheet before carries a shorter name";
  EXPECT_GT(mean_difference(4), 3 * same) << "the sheet after carries a longer name";
}

TEST_F(SheetPreview, BackSidesCarryThePrinterProfilesShift) {
  const std::string job = job_of(4, true);
  // Rendered before any printer profile is saved, as the unshifted picture to compare with.
  const Json plain_back = ok(job, 1, "back", 144);
  // Read now: the next state's build prunes this one's files.
  const auto front = testing::red_box(picture(ok(job, 1, "front", 144)));
  // Only the box is kept, so the later removal of the picture does no harm.
  const auto back = testing::red_box(picture(plain_back));
  const std::string profile = core::Ulid::generate().to_string();
  ASSERT_TRUE(harness.call(
      "printer_profile_save",
      {{"profile",
        {{"id", profile}, {"name", "Press"}, {"duplex_shift_x_pt", 2 * kMm}, {"duplex_shift_y_pt", -1 * kMm}}}}));
  // The job pins no profile, so making this one the default is what brings its shift into the
  // job's previews.
  ASSERT_TRUE(harness.call("printer_profile_set_default", {{"id", profile}}));
  const Json shifted_front = ok(job, 1, "front", 144);
  const Json shifted_back = ok(job, 1, "back", 144);
  EXPECT_NE(shifted_back["png_path"], plain_back["png_path"]);  // the default's shift is part of the key

  const auto front_after = testing::red_box(picture(shifted_front));
  const auto back_after = testing::red_box(picture(shifted_back));
  // A picture without red has no box, and the lines below dereference all four.
  ASSERT_TRUE(front && front_after && back && back_after);
  // The shift moves back sides only, so the front must stay on the same pixel.
  EXPECT_EQ(front->left, front_after->left);
  EXPECT_EQ(front->top, front_after->top);
  // 2 mm right and 1 mm down at 144 dpi: 11.3 and 5.7 pixels.
  EXPECT_NEAR(static_cast<double>(back_after->left) - back->left, 2 * kMm * 2, 1.0);
  // The profile's y shift is negative, yet the box moves to higher rows: PDF coordinates grow
  // upwards, picture rows downwards. The last factor of 2 is the pixels per point at 144 dpi.
  EXPECT_NEAR(static_cast<double>(back_after->top) - back->top, 1 * kMm * 2, 1.0);
}

TEST(SheetPreviewLoad, SixteenRequestsOnOneJobWithTwoWorkersAllFinish) {
  input_fixtures::TempDir dir;
  ScopedEnv data_home{"XDG_DATA_HOME", dir.path().string()};
  // Far fewer workers than requests, so requests that held a worker while waiting for one another
  // would bring the run to a halt.
  Runtime runtime(Runtime::Options{.async_threads = 2});
  CommandHarness harness(&runtime);
  const fs::path pdf = dir.path() / "in.pdf";
  input_fixtures::write_bytes(pdf, testing::filled_pdf(8, 300, 400));
  const std::string job = harness.job_with_input(pdf);
  ASSERT_TRUE(harness.call("job_set", {{"id", job}, {"patch", {{"merge_patch_json", R"({"duplex":"LongEdge"})"}}}}));

  // Declared after the harness and so destroyed before it. The future of std::async waits for its
  // thread when destroyed, so no call outlives the harness, even when an assertion ends the test
  // early.
  std::vector<std::future<CommandResult>> replies;
  for (int i = 0; i < 16; ++i) {
    // Asks for real threads, and copies i because the loop changes it while they run.
    replies.push_back(std::async(std::launch::async, [&, i] {
      // Four requests in a row cover both sides of both sheets, and the dpi rises from 18 to 21
      // with each such group. All sixteen pictures are different, but they share two PDFs, so the
      // requests compete for the same builds.
      return harness.call(
          "preview_render",
          {{"id", job}, {"sheet", 1 + i % 2}, {"side", i % 4 < 2 ? "front" : "back"}, {"dpi", 18 + i / 4}});
    }));
  }
  for (auto& reply : replies) {
    // Longer than the 60 seconds after which the harness gives up, so a stuck request is reported
    // by its own error.
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(90)), std::future_status::ready);
    const CommandResult result = reply.get();
    EXPECT_TRUE(result) << result.error();  // "no reply" after 60 s would show a deadlock
  }
  std::size_t pdfs = 0;
  for (const auto& entry : fs::directory_iterator(dir.path() / "Folvane" / "previews")) {
    pdfs += entry.path().extension() == ".pdf";
  }
  EXPECT_EQ(pdfs, 2u);  // one for each sheet shown
  // No key is still registered once all replies are in; one left behind would keep its files from
  // being pruned.
  EXPECT_TRUE(harness.state().preview_keys()->keys_of(*core::Ulid::parse(job)).empty());
}

}  // namespace
}  // namespace folvane
