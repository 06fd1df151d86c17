// Exports that convert colours, from the command to the file, checked with the tools of other
// makers: structure, images, PDF/X findings and the ink of every rendered pixel.
#include <algorithm>
#include <array>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmyk_tiff.hpp"
#include "export_harness.hpp"
#include "folv/color/export_converter.hpp"
#include "folv/color/icc_dir.hpp"
#include "folv/pdf/serializer.hpp"
#include "folv/render/render_access.hpp"
#include "folv/sheet/pdfx/pdfx_scan.hpp"
#include "folvane/export/embed_stage.hpp"
#include "folvane/export/pipeline_color.hpp"
#include "inputs/inputs_fixtures.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
namespace pdf = folv::pdf;
using folv::core::Json;
using pdf::Array;
using pdf::Dictionary;
using pdf::Object;
using pdf::ObjectId;
using testing::tool;

constexpr int kTacPct = 260;

Object numbers(std::initializer_list<double> values) {
  Array array;
  for (double v : values) array.push_back(Object::real(static_cast<float>(v)));
  return Object(std::move(array));
}

Object stream(Dictionary dict, std::string data) { return Object(pdf::Stream::make(std::move(dict), std::move(data))); }

Object image(int width, int height, std::string_view space, std::string samples) {
  return stream({{"Type", Object::name("XObject")},
                 {"Subtype", Object::name("Image")},
                 {"Width", Object::integer(width)},
                 {"Height", Object::integer(height)},
                 {"BitsPerComponent", Object::integer(8)},
                 {"ColorSpace", Object::name(space)}},
                std::move(samples));
}

// `pages` pages of 200 × 200 pt, each painting an RGB fill, an ICCBased fill, a spot colour, one
// RGB image that all pages share, a grey image, an axial shading of the page's own colours, RGB
// black (rich black once converted, so the ink limit matters) and a coloured Type 3 glyph; with
// `soft_mask` also a fill under a luminosity soft mask.
void write_feature_pdf(const fs::path& path, std::uint32_t pages, bool soft_mask) {
  pdf::Document d;
  const ObjectId srgb = d.add(stream({{"N", Object::integer(3)}},
                                     input_fixtures::read_bytes(folv::color::icc_dir() / "sRGB_IEC61966-2-1.icc")));
  const Object gold(Array{Object::name("Separation"), Object::name("Gold"), Object::name("DeviceCMYK"),
                          Object(Dictionary{{"FunctionType", Object::integer(2)},
                                            {"Domain", numbers({0, 1})},
                                            {"C0", numbers({0, 0, 0, 0})},
                                            {"C1", numbers({0, 0.3, 0.9, 0.1})},
                                            {"N", Object::integer(1)}})});
  // Black, red, green and blue.
  const ObjectId shared =
      d.add(image(2, 2, "DeviceRGB", std::string("\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00\xff", 12)));
  const ObjectId grey = d.add(image(2, 1, "DeviceGray", "\x40\xc0"));
  const ObjectId glyph = d.add(stream({}, "1000 0 d0 0.2 0.7 0.2 rg 0 0 1000 1000 re f"));
  const ObjectId font = d.add(Object(Dictionary{
      {"Type", Object::name("Font")},
      {"Subtype", Object::name("Type3")},
      {"FontBBox", numbers({0, 0, 1000, 1000})},
      {"FontMatrix", numbers({0.001, 0, 0, 0.001, 0, 0})},
      {"CharProcs", Object(Dictionary{{"a", Object(glyph)}})},
      {"Encoding", Object(Dictionary{{"Type", Object::name("Encoding")},
                                     {"Differences", Object(Array{Object::integer(97), Object::name("a")})}})},
      {"FirstChar", Object::integer(97)},
      {"LastChar", Object::integer(97)},
      {"Widths", numbers({1000})},
  }));
  Dictionary common{
      {"ColorSpace", Object(Dictionary{{"CS0", Object(Array{Object::name("ICCBased"), Object(srgb)})}, {"CS1", gold}})},
      {"XObject", Object(Dictionary{{"Im0", Object(shared)}, {"Im1", Object(grey)}})},
      {"Font", Object(Dictionary{{"T3", Object(font)}})},
  };
  std::string content =
      "0.9 0.1 0.1 rg 10 140 50 50 re f\n"
      "/CS0 cs 0.1 0.6 0.9 sc 75 140 50 50 re f\n"
      "/CS1 cs 0.8 scn 140 140 50 50 re f\n"
      "q 50 0 0 50 10 75 cm /Im0 Do Q\n"
      "q 50 0 0 50 75 75 cm /Im1 Do Q\n"
      "q 140 75 50 50 re W n /Sh0 sh Q\n"
      "0 0 0 rg 10 10 50 50 re f\n"
      "BT /T3 50 Tf 75 10 Td (a) Tj ET\n";
  if (soft_mask) {
    const ObjectId mask = d.add(
        stream({{"Type", Object::name("XObject")},
                {"Subtype", Object::name("Form")},
                {"BBox", numbers({0, 0, 200, 200})},
                {"Group", Object(Dictionary{{"S", Object::name("Transparency")}, {"CS", Object::name("DeviceGray")}})}},
               "0.5 g 0 0 200 200 re f"));
    common.set("ExtGState", Object(Dictionary{
                                {"GS0", Object(Dictionary{{"SMask", Object(Dictionary{{"S", Object::name("Luminosity")},
                                                                                      {"G", Object(mask)},
                                                                                      {"BC", numbers({0})}})}})}}));
    content += "q /GS0 gs 0.2 0.3 0.9 rg 140 10 50 50 re f Q\n";
  }
  const ObjectId tree{d.max_number() + 1, 0};
  d.set(tree, pdf::Null{});
  Array kids;
  for (std::uint32_t n = 1; n <= pages; ++n) {
    Dictionary resources = common;
    const double shade = 0.3 * n - static_cast<int>(0.3 * n);
    resources.set("Shading", Object(Dictionary{{"Sh0", Object(Dictionary{
                                                           {"ShadingType", Object::integer(2)},
                                                           {"ColorSpace", Object::name("DeviceRGB")},
                                                           {"Coords", numbers({140, 0, 190, 0})},
                                                           {"Function", Object(Dictionary{
                                                                            {"FunctionType", Object::integer(2)},
                                                                            {"Domain", numbers({0, 1})},
                                                                            {"C0", numbers({shade, 0.2, 0.8})},
                                                                            {"C1", numbers({0.9, shade, 0.1})},
                                                                            {"N", Object::integer(1)},
                                                                        })},
                                                       })}}));
    const ObjectId page = d.add(Object(Dictionary{{"Type", Object::name("Page")},
                                                  {"Parent", Object(tree)},
                                                  {"MediaBox", numbers({0, 0, 200, 200})},
                                                  {"TrimBox", numbers({0, 0, 200, 200})},
                                                  {"Resources", Object(std::move(resources))},
                                                  {"Contents", Object(d.add(stream({}, content)))}}));
    kids.push_back(Object(page));
  }
  d.set(tree,
        Object(Dictionary{
            {"Type", Object::name("Pages")}, {"Kids", Object(std::move(kids))}, {"Count", Object::integer(pages)}}));
  d.trailer.set("Root", Object(d.add(Object(Dictionary{{"Type", Object::name("Catalog")}, {"Pages", Object(tree)}}))));
  ASSERT_TRUE(pdf::write_file(d, path));
}

struct ListedImage {
  std::string color;
  std::string object;  // "number generation"
};

// The images of `pdfimages -list`: their colour column and object id.
std::vector<ListedImage> listed_images(const fs::path& file) {
  const std::string listing = tool("pdfimages -list " + pdf::testing::quote(file));
  // page num type width height color comp bpc enc interp object-number object-generation …
  const std::regex line(R"(\n\s*\d+\s+\d+\s+image\s+\d+\s+\d+\s+(\S+)\s+\d+\s+\d+\s+\S+\s+\S+\s+(\d+)\s+(\d+)\s)");
  std::vector<ListedImage> images;
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), line); it != std::sregex_iterator(); ++it) {
    images.push_back({(*it)[1].str(), (*it)[2].str() + " " + (*it)[3].str()});
  }
  return images;
}

// Ghostscript's CMYK render of every page, one TIFF file each.
std::vector<folv::color::testing::CmykImage> cmyk_render(const fs::path& file, const fs::path& folder) {
  const auto page_file = [&](std::string_view number) {
    return folder / fmt::format("{}-{}.tif", file.stem().string(), number);
  };
  tool("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiff32nc -r36 -sOutputFile=" + pdf::testing::quote(page_file("%d")) +
       " " + pdf::testing::quote(file));
  std::vector<folv::color::testing::CmykImage> pages;
  for (int n = 1; fs::exists(page_file(std::to_string(n))); ++n) {
    pages.push_back(folv::color::testing::read_cmyk_tiff(page_file(std::to_string(n))));
  }
  return pages;
}

using ExportConvert = testing::ExportTest;

const Json kConvert = {
    {"mode", "Convert"}, {"output_profile", "generic-cmyk"}, {"tac_limit_pct", kTacPct}, {"convert_spots", false}};

TEST_F(ExportConvert, EveryFeatureConvertsIntoAFileThatOtherToolsAccept) {
  struct Case {
    std::string flavour;
    bool soft_mask;  // PDF/X-1a forbids transparency: its preflight refuses a soft mask
  };
  for (const Case& c : {Case{"PdfX1a", false}, Case{"PdfX4", true}}) {
    SCOPED_TRACE(c.flavour);
    const fs::path input = dir.path() / (c.flavour + "-features.pdf");
    write_feature_pdf(input, 4, c.soft_mask);
    const std::string job = harness.job_with_input(input);
    set(job, {{"color", kConvert}});
    const fs::path output = dir.path() / (c.flavour + ".pdf");
    ASSERT_EQ(run(job, output, c.flavour), "");

    tool("qpdf --check " + pdf::testing::quote(output));
    pdf::SourceCache sources;
    auto findings = folv::sheet::scan_input_for_pdfx(sources, output, "output", folv::core::PdfFlavour::PdfX1a, true);
    ASSERT_TRUE(findings) << findings.error().message();
    for (const auto& finding : findings->issues()) {
      // Nothing but the soft mask remains that PDF/X-1a forbids.
      EXPECT_EQ(finding.kind, folv::plan::ValidationIssueKind::Transparency) << finding.message;
      EXPECT_TRUE(c.soft_mask) << finding.message;
    }
    tool("pdftoppm -r 36 -png " + pdf::testing::quote(output) + " " + pdf::testing::quote(dir.path() / c.flavour));
    EXPECT_TRUE(fs::exists(dir.path() / (c.flavour + "-1.png")));
    tool("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -r36 -sOutputFile=" +
         pdf::testing::quote(dir.path() / (c.flavour + "-gs-%d.png")) + " " + pdf::testing::quote(output));
    EXPECT_TRUE(fs::exists(dir.path() / (c.flavour + "-gs-2.png")));

    // Only CMYK and grey images, and the two images all pages show are two objects.
    std::set<std::string> objects;
    const auto images = listed_images(output);
    EXPECT_EQ(images.size(), 8u);
    for (const ListedImage& listed : images) {
      EXPECT_TRUE(listed.color == "cmyk" || listed.color == "gray") << listed.color;
      objects.insert(listed.object);
    }
    EXPECT_EQ(objects.size(), 2u);

    // No pixel carries more ink than the limit, give or take the rounding of the render.
    const auto pages = cmyk_render(output, dir.path());
    ASSERT_EQ(pages.size(), 2u);
    int most = 0;
    for (const auto& page : pages) {
      for (std::size_t y = 0; y < page.rows.size(); ++y) {
        for (std::uint32_t x = 0; x < page.width; ++x) {
          const auto ink = page.at(static_cast<int>(x), static_cast<int>(y));
          most = std::max(most, ink[0] + ink[1] + ink[2] + ink[3]);
        }
      }
    }
    EXPECT_LE(most, kTacPct * 255 / 100 + 4);
    // The rich black reaches the limit: the limit is what holds it.
    EXPECT_GE(most, kTacPct * 255 / 100 - 8);
  }
}

TEST_F(ExportConvert, OneFileConvertedForOneInputAndNotForTheOtherShowsBoth) {
  const fs::path input = dir.path() / "features.pdf";
  write_feature_pdf(input, 1, false);
  const std::string job = harness.job_with_input(input);
  ASSERT_TRUE(harness.call("input_add", {{"id", job}, {"path", input.string()}}));
  Json inputs = harness.ok("job_get", {{"id", job}})["inputs"];
  ASSERT_EQ(inputs.size(), 2u);
  ASSERT_EQ(inputs[0]["stored_path"], inputs[1]["stored_path"]);
  inputs[1]["color_convert"] = false;
  Json color = kConvert;
  color["mode"] = "PerInput";
  color.erase("tac_limit_pct");
  set(job, {{"inputs", inputs}, {"color", color}});
  const fs::path output = dir.path() / "both.pdf";
  ASSERT_EQ(run(job, output, "Pdf17"), "");

  tool("qpdf --check " + pdf::testing::quote(output));
  // Both images of the file as they are and as converted.
  std::multiset<std::string> colors;
  std::set<std::string> objects;
  for (const ListedImage& listed : listed_images(output)) {
    colors.insert(listed.color);
    objects.insert(listed.object);
  }
  EXPECT_EQ(colors, (std::multiset<std::string>{"cmyk", "cmyk", "gray", "rgb"}));
  EXPECT_EQ(objects.size(), 4u);
  // The converted side has no RGB left, the other keeps it: the page finds RGB in one of its forms.
  pdf::SourceCache sources;
  auto findings = folv::sheet::scan_input_for_pdfx(sources, output, "output", folv::core::PdfFlavour::PdfX1a, true);
  ASSERT_TRUE(findings) << findings.error().message();
  ASSERT_EQ(findings->issues().size(), 1u);
  EXPECT_EQ(findings->issues().front().kind, folv::plan::ValidationIssueKind::RgbColour);
}

TEST_F(ExportConvert, ReExportingWithAnAddedPageMixesKeptAndFreshPagesWithoutMixingTheirObjects) {
  const fs::path input = dir.path() / "features.pdf";
  write_feature_pdf(input, 3, false);
  const std::string job = harness.job_with_input(input);
  set(job, {{"color", kConvert},
            {"imposition", {{"kind", {{"type", "n_up"}, {"cols", 1}, {"rows", 1}}}, {"page_range", "1-2"}}}});
  ASSERT_EQ(run(job, dir.path() / "two.pdf", "PdfX1a"), "");
  EXPECT_EQ(ConvertedPageCache::global().size(), 2u);

  // Pages 1 and 2 come from the cache, page 3 is converted afresh; its created objects (the
  // shading's new function) must not land on those of the kept pages.
  set(job, {{"imposition", {{"page_range", "all"}}}});
  ASSERT_EQ(run(job, dir.path() / "mixed.pdf", "PdfX1a"), "");
  EXPECT_EQ(ConvertedPageCache::global().size(), 3u);
  ConvertedPageCache::global().clear();
  ASSERT_EQ(run(job, dir.path() / "fresh.pdf", "PdfX1a"), "");

  tool("qpdf --check " + pdf::testing::quote(dir.path() / "mixed.pdf"));
  const auto mixed = cmyk_render(dir.path() / "mixed.pdf", dir.path());
  const auto fresh = cmyk_render(dir.path() / "fresh.pdf", dir.path());
  ASSERT_EQ(mixed.size(), 3u);
  ASSERT_EQ(fresh.size(), 3u);
  for (std::size_t i = 0; i < mixed.size(); ++i) EXPECT_EQ(mixed[i].rows, fresh[i].rows) << "sheet " << i + 1;
  // The pages differ in their shadings alone, so a page drawn with another's function would show.
  EXPECT_NE(mixed[0].rows, mixed[2].rows);
}

// `pages` pages of 200 × 200 pt that all show one RGB image of noise, 600 × 600: its
// converted samples are too large to be held until they are written.
void write_noise_pdf(const fs::path& path, std::uint32_t pages) {
  std::string noise(600 * 600 * 3, '\0');
  std::uint32_t state = 11;
  for (char& c : noise) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
  pdf::Document d;
  const ObjectId shared = d.add(image(600, 600, "DeviceRGB", std::move(noise)));
  const ObjectId tree = d.add(pdf::Null{});
  Array kids;
  for (std::uint32_t n = 1; n <= pages; ++n) {
    const std::string content = fmt::format("q {} 0 0 {} 10 10 cm /Im0 Do Q\n", 60 * n, 60 * n);
    kids.push_back(Object(d.add(
        Object(Dictionary{{"Type", Object::name("Page")},
                          {"Parent", Object(tree)},
                          {"MediaBox", numbers({0, 0, 200, 200})},
                          {"Resources", Object(Dictionary{{"XObject", Object(Dictionary{{"Im0", Object(shared)}})}})},
                          {"Contents", Object(d.add(stream({}, content)))}}))));
  }
  d.set(tree,
        Object(Dictionary{
            {"Type", Object::name("Pages")}, {"Kids", Object(std::move(kids))}, {"Count", Object::integer(pages)}}));
  d.trailer.set("Root", Object(d.add(Object(Dictionary{{"Type", Object::name("Catalog")}, {"Pages", Object(tree)}}))));
  ASSERT_TRUE(pdf::write_file(d, path));
}

TEST_F(ExportConvert, ALargeConvertedImageWaitsOutsideMemoryAndIsWrittenOncePerFile) {
  const fs::path input = dir.path() / "noise.pdf";
  write_noise_pdf(input, 3);
  const std::string job = harness.job_with_input(input);
  set(job, {{"color", kConvert}, {"imposition", {{"kind", {{"type", "n_up"}, {"cols", 1}, {"rows", 1}}}}}});
  ASSERT_EQ(run(job, dir.path() / "fresh.pdf", "PdfX1a"), "");
  // The cache holds the three pages, their image in the spool and not in memory.
  ConvertedPageCache& cache = ConvertedPageCache::global();
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_GT(cache.spooled_bytes(), 3 * folv::color::kSpoolFrom);
  EXPECT_LT(cache.total_bytes(), folv::color::kSpoolFrom);
  // Written again from the cache, after the export that made the spool has ended.
  ASSERT_EQ(run(job, dir.path() / "kept.pdf", "PdfX1a"), "");

  for (const char* name : {"fresh.pdf", "kept.pdf"}) {
    SCOPED_TRACE(name);
    tool("qpdf --check " + pdf::testing::quote(dir.path() / name));
    std::set<std::string> objects;
    for (const ListedImage& listed : listed_images(dir.path() / name)) {
      EXPECT_EQ(listed.color, "cmyk");
      objects.insert(listed.object);
    }
    EXPECT_EQ(objects.size(), 1u);
  }
  const auto fresh = cmyk_render(dir.path() / "fresh.pdf", dir.path());
  const auto kept = cmyk_render(dir.path() / "kept.pdf", dir.path());
  ASSERT_EQ(fresh.size(), 3u);
  ASSERT_EQ(kept.size(), 3u);
  for (std::size_t i = 0; i < fresh.size(); ++i) EXPECT_EQ(fresh[i].rows, kept[i].rows) << "sheet " << i + 1;
}

// What input_add accepts, every flavour writes: a JPEG with junk bytes before a marker (which
// the decoder skips, as every reader does), passed through as it is and converted; a drawing
// whose gradient spread only the raster road draws, placed on that road.
TEST_F(ExportConvert, WhatInputAddAcceptsEveryFlavourWrites) {
  const fs::path jpeg = dir.path() / "junk.jpg";
  input_fixtures::write_jpeg(jpeg, 40, 30, 3);
  std::string bytes = input_fixtures::read_bytes(jpeg);
  const std::size_t second_marker =
      4 + ((std::size_t{static_cast<std::uint8_t>(bytes[4])} << 8) | static_cast<std::uint8_t>(bytes[5]));
  bytes.insert(second_marker, "\x00\x11\x22", 3);
  input_fixtures::write_bytes(jpeg, bytes);
  const fs::path svg = dir.path() / "reflect.svg";
  input_fixtures::write_bytes(svg, R"~(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30">
<linearGradient id="g" x2="0.2" spreadMethod="reflect"><stop stop-color="red"/><stop offset="1" stop-color="blue"/>
</linearGradient><rect width="40" height="30" fill="url(#g)"/></svg>)~");
  for (const fs::path& input : {jpeg, svg}) {
    const std::string job = harness.new_job();
    ASSERT_TRUE(harness.call("input_add", {{"id", job}, {"path", input.string()}}));
    for (const std::string flavour : {"Pdf17", "PdfX1a", "PdfX4"}) {
      SCOPED_TRACE(input.filename().string() + " " + flavour);
      if (flavour != "Pdf17") set(job, {{"color", kConvert}});
      const fs::path output = dir.path() / (flavour + ".pdf");
      ASSERT_EQ(run(job, output, flavour), "");
      tool("qpdf --check " + pdf::testing::quote(output));
      const auto images = listed_images(output);
      ASSERT_GE(images.size(), 1u);
      EXPECT_EQ(images[0].color, flavour == "Pdf17" ? "rgb" : "cmyk");
    }
  }
}

// RGB samples, rows top first.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::string rgb;
  int at(int x, int y, int c) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return static_cast<unsigned char>(rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c]);
  }
};

RgbPicture from_ppm(const std::string& ppm) {
  std::istringstream in(ppm);
  std::string magic;
  int width = 0, height = 0, depth = 0;
  in >> magic >> width >> height >> depth;
  const std::size_t size = static_cast<std::size_t>(width) * height * 3;
  return {width, height, ppm.size() >= size ? ppm.substr(ppm.size() - size) : std::string(size, '\0')};
}

// How far a picture is from the reference: the mean difference of a sample after a 3 × 3 box
// blur of both, and the share of pixels with a sample more than 64 levels off.
std::pair<double, double> difference(const RgbPicture& reference, const RgbPicture& picture) {
  const auto blurred = [](const RgbPicture& p, int x, int y, int c) {
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) sum += p.at(x + dx, y + dy, c);
    return sum / 9.0;
  };
  double mean = 0, off = 0;
  for (int y = 0; y < reference.height; ++y) {
    for (int x = 0; x < reference.width; ++x) {
      bool far = false;
      for (int c = 0; c < 3; ++c) {
        mean += std::abs(blurred(reference, x, y, c) - blurred(picture, x, y, c));
        far = far || std::abs(reference.at(x, y, c) - picture.at(x, y, c)) > 64;
      }
      off += far ? 1 : 0;
    }
  }
  const double pixels = static_cast<double>(reference.width) * reference.height;
  return {mean / (3 * pixels), off / pixels};
}

// Gradients that begin or end on a hard edge print as the drawing's own raster picture shows
// them, in every reader a press or the window uses (the page renderer of the previews
// included) and through the colour conversion: the vector road's sheet against the raster
// road's, which the SVG library draws.
TEST_F(ExportConvert, GradientEdgesPrintAsTheRasterRoadShowsThem) {
  const fs::path svg = dir.path() / "edges.svg";
  input_fixtures::write_bytes(svg, R"~(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
<linearGradient id="a" x1="0.25" x2="0.75"><stop offset="0" stop-color="#ff0000"/><stop offset="0" stop-color="#0000ff"/>
<stop offset="1" stop-color="#008000"/></linearGradient>
<linearGradient id="b"><stop offset="0" stop-color="#ff0000"/><stop offset="0.7" stop-color="#ffff00"/>
<stop offset="0.7" stop-color="#ffffff"/><stop offset="0.7" stop-color="#008000"/></linearGradient>
<rect width="200" height="50" fill="url(#a)"/><rect y="50" width="200" height="50" fill="url(#b)"/></svg>)~");
  const std::string job = harness.new_job();
  ASSERT_TRUE(harness.call("input_add", {{"id", job}, {"path", svg.string()}}));
  for (const std::string flavour : {"Pdf17", "PdfX4"}) {
    SCOPED_TRACE(flavour);
    if (flavour != "Pdf17") set(job, {{"color", kConvert}});
    std::map<std::string, RgbPicture> pictures;  // by road and reader
    for (const std::string mode : {"VectorPreserve", "Rasterize300Dpi"}) {
      Json inputs = harness.ok("job_get", {{"id", job}})["inputs"];
      inputs[0]["svg_embed"] = mode;
      set(job, {{"inputs", inputs}});
      const fs::path output = dir.path() / (flavour + mode + ".pdf");
      ASSERT_EQ(run(job, output, flavour), "");
      tool(fmt::format("pdftoppm -r 48 -singlefile {} {}", pdf::testing::quote(output),
                       pdf::testing::quote(dir.path() / "p")));
      pictures[mode + " poppler"] = from_ppm(input_fixtures::read_bytes(dir.path() / "p.ppm"));
      auto page = folv::render::render_with_renderer(output, 1, 48);
      ASSERT_TRUE(page);
      RgbPicture& rendered = pictures[mode + " page renderer"];
      rendered = {static_cast<int>(page->width), static_cast<int>(page->height), {}};
      for (std::size_t i = 0; i < page->pixels.size(); i += 4) {
        rendered.rgb.append(reinterpret_cast<const char*>(&page->pixels[i]), 3);
      }
    }
    for (const std::string reader : {"poppler", "page renderer"}) {
      SCOPED_TRACE(reader);
      const auto [mean, off] = difference(pictures["Rasterize300Dpi " + reader], pictures["VectorPreserve " + reader]);
      EXPECT_LE(mean, 3);
      EXPECT_LE(off, 0.015);
    }
  }
}

// The press profiles are built with their printing condition's total ink limit: black converted
// to them is a four-colour black that carries no more ink than the condition prints with.
TEST_F(ExportConvert, AConvertedBlackKeepsWithinThePressProfilesInkLimit) {
  struct Case {
    std::string profile;
    int limit_pct;
  };
  const fs::path input = dir.path() / "black.pdf";
  input_fixtures::write_bytes(
      input,
      pdf::testing::pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
                                      "<< /Length 20 >>\nstream\n0 0 0 rg 0 0 100 100 re f\nendstream"}));
  const std::string job = harness.job_with_input(input);
  for (const Case& c : {Case{"coated-fogra39", 330}, Case{"gracol-2006", 320}}) {
    for (const std::string intent : {"Perceptual", "Relative"}) {
      SCOPED_TRACE(c.profile + " " + intent);
      set(job, {{"color", {{"mode", "Convert"}, {"output_profile", c.profile}, {"intent", intent}, {"bpc", false}}}});
      const fs::path output = dir.path() / (c.profile + intent + ".pdf");
      ASSERT_EQ(run(job, output, "PdfX1a"), "");
      const auto pages = cmyk_render(output, dir.path());
      ASSERT_EQ(pages.size(), 1u);
      // The inkiest pixel is the page's black: full black ink with the three colours under it, all
      // within the limit, give or take a level each.
      std::array<int, 4> ink{};
      for (std::size_t y = 0; y < pages[0].rows.size(); ++y) {
        for (std::uint32_t x = 0; x < pages[0].width; ++x) {
          const auto here = pages[0].at(static_cast<int>(x), static_cast<int>(y));
          if (here[0] + here[1] + here[2] + here[3] > ink[0] + ink[1] + ink[2] + ink[3]) ink = here;
        }
      }
      EXPECT_GE(ink[3], 250);
      EXPECT_GT(std::min({ink[0], ink[1], ink[2]}), 100);
      EXPECT_LE(ink[0] + ink[1] + ink[2] + ink[3], c.limit_pct * 255 / 100 + 4);
    }
  }
}

}  // namespace
}  // namespace folvane
