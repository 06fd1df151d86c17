// A page with every kind of coloured resource, converted and written, checked with the tools
// of other makers: its structure, its images, and its colours against Ghostscript's own
// colour-managed render of the source.
#include <regex>

#include <gtest/gtest.h>

#include "cmyk_tiff.hpp"
#include "converter/convert_blob.hpp"
#include "fixtures.hpp"
#include "folv/pdf/serializer.hpp"
#include "test_profiles.hpp"

namespace folv::color {
namespace {

using pdf::Array;
using pdf::Dictionary;
using pdf::Object;
using pdf::ObjectId;

// The page size in points. Rendered at 72 dpi a point is a pixel, so these are also the raster's
// size. The content strings and the mask group spell out 300 and 200 themselves and must change
// along with these.
constexpr int kWidth = 300;
constexpr int kHeight = 200;

Object numbers(std::initializer_list<double> values) {
  Array array;
  for (double v : values) array.push_back(Object::real(static_cast<float>(v)));
  return Object(std::move(array));
}

Object stream(Dictionary dict, std::string data) { return Object(pdf::Stream::make(std::move(dict), std::move(data))); }

// With /N 1 the function is a straight line from c0 to c1 over 0 to 1.
Object exponential(std::initializer_list<double> c0, std::initializer_list<double> c1) {
  return Object(Dictionary{{"FunctionType", Object::integer(2)},
                           {"Domain", numbers({0, 1})},
                           {"C0", numbers(c0)},
                           {"C1", numbers(c1)},
                           {"N", Object::integer(1)}});
}

// One triangle of a single colour, 16-bit coordinates over the page and 8-bit RGB.
std::string flat_triangle(std::initializer_list<std::pair<int, int>> points, std::array<int, 3> rgb) {
  std::string data;
  for (const auto& [x, y] : points) {
    // Each vertex opens with edge flag 0, the value for a new triangle. With two 16-bit
    // coordinates and three colour bytes a vertex takes 8 bytes, so the triangle takes 24.
    data.push_back(0);
    // Coordinates are scaled so that 65535 stands for the page edge, and are stored high byte
    // first: x 170 gives 170 * 65535 / 300 = 37136, the bytes 91 10. The /Decode of the mesh must
    // use the same page size to undo this.
    for (int v : {x * 65535 / kWidth, y * 65535 / kHeight}) {
      data.push_back(static_cast<char>(v >> 8));
      data.push_back(static_cast<char>(v & 0xFF));
    }
    for (int c : rgb) data.push_back(static_cast<char>(c));
  }
  return data;
}

// The resources dictionary is an object of the document, while the content is kept apart as text:
// it joins the document when add_page wraps it in a page.
struct SourcePage {
  pdf::Document document;
  ObjectId resources;
  std::string content;
};

// Builds the objects of the page and a content stream that paints a patch, mostly 30 by 30, for
// each kind of colour. The positions in the content are the ones the render test samples, so
// moving a patch means moving its point there.
SourcePage source_page() {
  SourcePage page;
  pdf::Document& d = page.document;
  // One ICC stream serves both the page and the form that has no resources of its own, through the
  // name /CS0.
  const ObjectId icc = d.add(stream({{"N", Object::integer(3)}}, testing::srgb_bytes()));
  const Object rgb_icc(Array{Object::name("ICCBased"), Object(icc)});
  const auto box = [](int w, int h) {
    return Object(Array{Object::integer(0), Object::integer(0), Object::integer(w), Object::integer(h)});
  };
  const Dictionary form{{"Type", Object::name("XObject")}, {"Subtype", Object::name("Form")}, {"BBox", box(30, 30)}};

  Dictionary own = form;
  // These resources name no colour space, which is enough for a form that uses a device operator
  // alone.
  own.set("Resources", Object(Dictionary{{"ProcSet", Object(Array{Object::name("PDF")})}}));
  const ObjectId with_resources = d.add(stream(own, "0.1 0.7 0.3 rg 0 0 30 30 re f"));
  // This form has no /Resources, so its /CS0 has to be looked up in those of the page that paints
  // it.
  const ObjectId without_resources = d.add(stream(form, "/CS0 cs 0.5 0.5 0.1 sc 0 0 30 30 re f"));
  const ObjectId image = d.add(stream({{"Type", Object::name("XObject")},
                                       {"Subtype", Object::name("Image")},
                                       {"Width", Object::integer(2)},
                                       {"Height", Object::integer(1)},
                                       {"BitsPerComponent", Object::integer(8)},
                                       {"ColorSpace", Object::name("DeviceRGB")}},
                                      "\x4d\x99\xe6\x4d\x99\xe6"));
  // Makes images one row high. In the palette image below, the byte 40 starts with the bits 0 and
  // 1, so its two pixels take the first and the second palette entry.
  const auto image_of = [&](int width, int bits, Object space, std::string data) {
    return d.add(stream({{"Type", Object::name("XObject")},
                         {"Subtype", Object::name("Image")},
                         {"Width", Object::integer(width)},
                         {"Height", Object::integer(1)},
                         {"BitsPerComponent", Object::integer(bits)},
                         {"ColorSpace", std::move(space)}},
                        std::move(data)));
  };
  // Red and blue by a palette at one bit; grey at 16 bits; RGB at 4 bits, inverted by /Decode.
  const ObjectId indexed = image_of(2, 1,
                                    Object(Array{Object::name("Indexed"), Object::name("DeviceRGB"), Object::integer(1),
                                                 Object::string("\xff\x01\x01\x01\x01\xff")}),
                                    "\x40");
  // One big-endian sample: 0x8010 of 0xFFFF, just over half grey.
  const ObjectId deep = image_of(1, 16, Object::name("DeviceGray"), "\x80\x10");
  // The samples are 3, A and 5, and the last four bits pad the row to a whole byte. Inverted by
  // /Decode they become 12, 5 and 10 of 15, or about 0.8, 0.33 and 0.67.
  const ObjectId decoded = image_of(1, 4, Object::name("DeviceRGB"), "\x3a\x50");
  d.find(decoded)->as_stream()->dict.set("Decode", numbers({1, 0, 1, 0, 1, 0}));
  // The mask group covers the page and paints it white, so its luminosity is 1 everywhere and the
  // patch under /GS0 shows at full strength. A mask converted to the wrong luminosity would fade
  // that patch.
  Dictionary group = form;
  group.set("BBox", box(kWidth, kHeight));
  group.set("Group", Object(Dictionary{{"S", Object::name("Transparency")}, {"CS", Object::name("DeviceGray")}}));
  const ObjectId mask_group = d.add(stream(group, "1 g 0 0 300 200 re f"));
  const Dictionary tiling{{"PatternType", Object::integer(1)},
                          {"TilingType", Object::integer(1)},
                          {"BBox", box(30, 30)},
                          {"XStep", Object::integer(30)},
                          {"YStep", Object::integer(30)}};
  // A pattern with /PaintType 1 sets its colour in its own content, whereas one with /PaintType 2
  // takes it from the operands of scn, in the space under /Pattern. The conversion thus meets the
  // colour in two different places.
  Dictionary coloured = tiling;
  coloured.set("PaintType", Object::integer(1));
  coloured.set("Resources", Object(Dictionary{}));
  Dictionary uncoloured = tiling;
  uncoloured.set("PaintType", Object::integer(2));
  uncoloured.set("Resources", Object(Dictionary{}));
  // The axis runs from x 130 to 160, exactly the width of the clip it is painted through, so the
  // patch goes from red at its left edge to blue at its right.
  const ObjectId axial = d.add(Object(Dictionary{{"ShadingType", Object::integer(2)},
                                                 {"ColorSpace", Object::name("DeviceRGB")},
                                                 {"Coords", numbers({130, 0, 160, 0})},
                                                 {"Function", exponential({1, 0, 0}, {0, 0, 1})}}));
  // The first two /Decode pairs map the 16-bit coordinates back to the page, the other three map
  // the colour bytes to 0 to 1. The colour is 66 cc 99, or 0.4, 0.8, 0.6, at all three corners, so
  // any point inside will do for comparison.
  const ObjectId mesh = d.add(stream({{"ShadingType", Object::integer(4)},
                                      {"ColorSpace", Object::name("DeviceRGB")},
                                      {"BitsPerCoordinate", Object::integer(16)},
                                      {"BitsPerComponent", Object::integer(8)},
                                      {"BitsPerFlag", Object::integer(8)},
                                      {"Decode", numbers({0, kWidth, 0, kHeight, 0, 1, 0, 1, 0, 1})}},
                                     flat_triangle({{170, 100}, {200, 100}, {185, 130}}, {0x66, 0xcc, 0x99})));
  // A glyph that starts with d0 sets its own colour, while one that starts with d1 takes the fill
  // colour current when the text is shown.
  const ObjectId glyph_d0 = d.add(stream({}, "1000 0 d0 0 0.6 0.2 rg 0 0 1000 1000 re f"));
  const ObjectId glyph_d1 = d.add(stream({}, "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f"));
  // A glyph is 1000 units wide and the matrix scales by 0.001, so at size 30 it fills a 30 by 30
  // square with its lower left corner at the text position.
  const ObjectId font = d.add(Object(Dictionary{
      {"Type", Object::name("Font")},
      {"Subtype", Object::name("Type3")},
      {"FontBBox", numbers({0, 0, 1000, 1000})},
      {"FontMatrix", numbers({0.001, 0, 0, 0.001, 0, 0})},
      {"CharProcs", Object(Dictionary{{"a", Object(glyph_d0)}, {"b", Object(glyph_d1)}})},
      {"Encoding",
       Object(Dictionary{{"Type", Object::name("Encoding")},
                         {"Differences", Object(Array{Object::integer(97), Object::name("a"), Object::name("b")})}})},
      {"FirstChar", Object::integer(97)},
      {"LastChar", Object::integer(98)},
      {"Widths", numbers({1000, 1000})},
  }));
  // The contents and the forms refer to these names. /CSp gives /Pattern an underlying DeviceRGB,
  // in which the operands before /P1 are read.
  page.resources = d.add(Object(Dictionary{
      {"ColorSpace", Object(Dictionary{{"CS0", rgb_icc},
                                       {"CSp", Object(Array{Object::name("Pattern"), Object::name("DeviceRGB")})}})},
      {"XObject", Object(Dictionary{{"Fm0", Object(with_resources)},
                                    {"Fm1", Object(without_resources)},
                                    {"Im0", Object(image)},
                                    {"Im1", Object(indexed)},
                                    {"Im2", Object(deep)},
                                    {"Im3", Object(decoded)}})},
      {"ExtGState", Object(Dictionary{{"GS0", Object(Dictionary{{"SMask", Object(Dictionary{
                                                                              {"S", Object::name("Luminosity")},
                                                                              {"G", Object(mask_group)},
                                                                              {"BC", numbers({0})},
                                                                          })}})}})},
      {"Pattern", Object(Dictionary{{"P0", Object(d.add(stream(coloured, "0.9 0.9 0.1 rg 0 0 30 30 re f")))},
                                    {"P1", Object(d.add(stream(uncoloured, "0 0 30 30 re f")))}})},
      {"Shading", Object(Dictionary{{"Sh0", Object(axial)}, {"Sh1", Object(mesh)}})},
      {"Font", Object(Dictionary{{"T3", Object(font)}})},
  }));
  // Both forms are painted twice, so a form that is shared between uses has to come out right at
  // each of them.
  page.content =
      "0.2 0.4 0.8 rg 10 150 30 30 re f\n"
      "/CS0 cs 0.9 0.3 0.1 sc 50 150 30 30 re f\n"
      "q 1 0 0 1 90 150 cm /Fm0 Do Q q 1 0 0 1 130 150 cm /Fm0 Do Q\n"
      "q 1 0 0 1 170 150 cm /Fm1 Do Q q 1 0 0 1 210 150 cm /Fm1 Do Q\n"
      "q 30 0 0 30 250 150 cm /Im0 Do Q\n"
      "q 30 0 0 30 250 50 cm /Im1 Do Q q 30 0 0 30 210 50 cm /Im2 Do Q q 30 0 0 30 170 50 cm /Im3 Do Q\n"
      "q /GS0 gs 0.7 0.2 0.5 rg 10 100 30 30 re f Q\n"
      "/Pattern cs /P0 scn 60 90 30 30 re f\n"
      "/CSp cs 0 0.5 1 /P1 scn 90 100 30 30 re f\n"
      "q 130 100 30 30 re W n /Sh0 sh Q\n"
      // A plain fill colour before the mesh: both renderers paint later Type 3 text over a wide area
      // when an uncoloured pattern is the fill colour at an sh.
      "0 g /Sh1 sh\n"
      "BT /T3 30 Tf 210 100 Td (a) Tj ET\n"
      "0.8 0.2 0.2 rg BT /T3 30 Tf 250 100 Td (b) Tj ET\n";
  return page;
}

// A one-page file painting `content` under `resources`.
void add_page(pdf::Document& document, Object resources, std::string content) {
  const ObjectId contents = document.add(stream({}, std::move(content)));
  // Reserves the number of the page tree, because the page must name its parent before that
  // exists. If the contents took number 40, the page takes 41 and the tree 42, so no other object
  // may be added between this line and the page.
  const ObjectId pages{document.max_number() + 2, 0};
  const ObjectId page = document.add(Object(Dictionary{
      {"Type", Object::name("Page")},
      {"Parent", Object(pages)},
      {"MediaBox",
       Object(Array{Object::integer(0), Object::integer(0), Object::integer(kWidth), Object::integer(kHeight)})},
      {"Resources", std::move(resources)},
      {"Contents", Object(contents)},
  }));
  // Stored under the reserved number with set, as add would pick a number itself.
  document.set(pages, Object(Dictionary{{"Type", Object::name("Pages")},
                                        {"Kids", Object(Array{Object(page)})},
                                        {"Count", Object::integer(1)}}));
  document.trailer.set(
      "Root", Object(document.add(Object(Dictionary{{"Type", Object::name("Catalog")}, {"Pages", Object(pages)}}))));
}

// Replaces each reference inside the object, at whatever depth, by its new number. The map must
// hold every id that is referred to, since at() throws for an unknown one. References are replaced
// and not followed, so cycles between objects do no harm.
void renumber(Object& object, const std::map<ObjectId, ObjectId>& numbers) {
  if (auto id = object.as_reference()) {
    object = Object(numbers.at(*id));
  } else if (Array* array = object.as_array()) {
    for (Object& element : *array) renumber(element, numbers);
  } else if (Dictionary* dict = object.as_dictionary()) {
    // The entries are changed in a copy that then replaces the dictionary, so the loop does not
    // alter what it walks over.
    Dictionary copy;
    for (const auto& [key, value] : *dict) {
      Object changed = value;
      renumber(changed, numbers);
      copy.set(key, std::move(changed));
    }
    *dict = std::move(copy);
  } else if (pdf::Stream* stream = object.as_stream()) {
    // A stream holds references in its dictionary alone; its data is left as it is.
    Object dict(stream->dict);
    renumber(dict, numbers);
    stream->dict = *dict.as_dictionary();
  }
}

// The converted page in a file of its own, its objects numbered from 1 as a writer would.
pdf::Document converted_file(const PageForm& page) {
  pdf::Document document;
  std::map<ObjectId, ObjectId> numbers;
  // All the new numbers are given out before any object is rewritten, because an object may refer
  // to one that comes later in the list.
  for (const auto& [id, object] : page.objects)
    numbers.emplace(id, ObjectId{static_cast<std::uint32_t>(numbers.size()) + 1, 0});
  for (const auto& [id, object] : page.objects) {
    // The copy leaves page.objects with the ids the conversion gave them, which the tests still
    // look at afterwards.
    Object copy = object;
    renumber(copy, numbers);
    document.set(numbers.at(id), std::move(copy));
  }
  // This may be a dictionary or a reference to one; renumber deals with both.
  Object resources = *page.dict.get("Resources");
  renumber(resources, numbers);
  // The contents, page, page tree and catalog come last, so they are numbered after the converted
  // objects.
  add_page(document, std::move(resources), page.content);
  return document;
}

// A failing command fails the test without stopping it, and its output is still returned.
std::string tool(const std::string& command) {
  const auto result = pdf::testing::run_tool(command);
  EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
  return result.output;
}

// Renders <name>.pdf from the directory to a CMYK raster at 72 dpi, a pixel for each point of the
// page. The options let a caller choose the colour management.
testing::CmykImage render(const pdf::testing::TempDir& dir, std::string_view name, const std::string& options) {
  const auto pdf = dir / (std::string(name) + ".pdf");
  const auto tif = dir / (std::string(name) + ".tif");
  tool("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiff32nc -r72 " + options +
       " -sOutputFile=" + pdf::testing::quote(tif) + " " + pdf::testing::quote(pdf));
  return testing::read_cmyk_tiff(tif);
}

// The source page written to source.pdf, converted to the profile in `dir` into `page`, and
// written to converted.pdf.
void convert_to_files(const pdf::testing::TempDir& dir, SourcePage& source, PageForm& page) {
  // The page is handed over in the shape of a form: its content, a dictionary whose /Resources is
  // a reference, and the path of the source file, which is written below before the conversion
  // starts.
  page = PageForm{source.content,
                  Dictionary{{"Type", Object::name("XObject")},
                             {"Subtype", Object::name("Form")},
                             {"BBox", Object(Array{Object::integer(0), Object::integer(0), Object::integer(kWidth),
                                                   Object::integer(kHeight)})},
                             {"Resources", Object(source.resources)}},
                  dir / "source.pdf",
                  {},
                  {}};
  // The objects are copied before add_page runs, so the page and its tree stay out of them.
  // converted_file builds its own.
  for (const auto& [id, object] : source.document.objects()) page.objects.emplace_back(id, object);
  add_page(source.document, Object(source.resources), source.content);
  ASSERT_TRUE(pdf::write_file(source.document, dir / "source.pdf"));

  // The caller must have put the CMYK profile into the directory by now.
  auto converter = new_color_converter({.icc_dir = dir.path()});
  ASSERT_TRUE(converter) << converter.error().message();
  // The conversion changes the page in place, so what is written below is the same object in its
  // converted state.
  auto converted = convert_blob(*converter, page);
  ASSERT_TRUE(converted) << converted.error().message();
  ASSERT_TRUE(pdf::write_file(converted_file(page), dir / "converted.pdf"));
}

// Checks the converted page in three ways: by what its content and objects contain, by how an
// independent tool lists its images, and by comparing sampled pixels of two renders.
TEST(PageRender, AConvertedPageMatchesTheColourManagedRenderOfItsSource) {
  pdf::testing::TempDir dir;
  // The converter and Ghostscript both take this one file as the output profile, without which
  // their CMYK values could not be compared.
  pdf::testing::write_bytes(dir / "CoatedFOGRA39.icc", testing::cmyk_bytes());
  SourcePage source = source_page();
  PageForm page;
  // An ASSERT that fails inside a helper only returns from that helper, so this wrapper is needed
  // to stop the test as well.
  ASSERT_NO_FATAL_FAILURE(convert_to_files(dir, source, page));

  tool("qpdf --check " + pdf::testing::quote(dir / "converted.pdf"));
  // The QDF form leaves streams uncompressed, which lets the operators be searched for as text.
  tool("qpdf --qdf --object-streams=disable " + pdf::testing::quote(dir / "converted.pdf") + " " +
       pdf::testing::quote(dir / "qdf.pdf"));
  // No device RGB or grey operator, and no colour in a named space, is left in any content.
  const std::string qdf = pdf::testing::read_bytes(dir / "qdf.pdf");
  // An operator must stand alone between whitespace or the ends of the text, so cs does not count,
  // nor does scn, which is still needed to select patterns.
  const std::regex device_rgb(R"((^|\s)(rg|RG|g|G|sc|SC)(\s|$))");
  for (std::size_t at = qdf.find("stream\n"); at != std::string::npos; at = qdf.find("stream\n", at + 1)) {
    const std::size_t end = qdf.find("endstream", at);
    // The 7 is the length of the keyword with its newline, so the data begins right after it.
    const std::string data = qdf.substr(at + 7, end - at - 7);
    if (data.find(" re") == std::string::npos) continue;  // images, profiles, functions
    EXPECT_FALSE(std::regex_search(data, device_rgb)) << data;
  }
  // A converted axial shading has a new function numbered from 2^30 and sampled 1024 times.
  bool sampled = false;
  // These are the ids from the conversion, before renumbering. The source keeps its exponential
  // function as a plain dictionary within the shading, so a stream with a /FunctionType must be a
  // new one.
  for (const auto& [id, object] : page.objects) {
    const pdf::Stream* stream = object.as_stream();
    if (stream && stream->dict.contains("FunctionType")) {
      EXPECT_GE(id.number, 1u << 30);
      sampled = pdf::to_pdf_syntax(*stream->dict.get("Size")) == "[1024]";
    }
  }
  EXPECT_TRUE(sampled);

  const std::string images = tool("pdfimages -list " + pdf::testing::quote(dir / "converted.pdf"));
  // Columns: page, num, type, width, height, color, comp, bpc, …: converted samples are 8-bit
  // CMYK, and the palette image keeps its bits over a CMYK palette.
  const std::regex image_line(R"(\n\s*1\s+\d+\s+image\s+(\d+)\s+1\s+(\S+)\s+(\d+)\s+(\d+)\s)");
  std::vector<std::string> listed;
  // A match ends before the line break that closes its row, which leaves that break for the next
  // match to start with.
  for (auto it = std::sregex_iterator(images.begin(), images.end(), image_line); it != std::sregex_iterator(); ++it) {
    listed.push_back(fmt::format("{} {} {} {}", (*it)[1].str(), (*it)[2].str(), (*it)[3].str(), (*it)[4].str()));
  }
  // Sorting makes the check independent of the order in which the images are listed. The two equal
  // entries are the 16-bit grey and the 4-bit RGB image, both one pixel wide.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"1 cmyk 4 8", "1 cmyk 4 8", "2 cmyk 4 8", "2 index 1 1"})) << images;

  // The source still has RGB and grey colours, so Ghostscript is given the profile to convert them
  // with.
  const testing::CmykImage theirs = render(dir, "source",
                                           "-sOutputICCProfile=" + pdf::testing::quote(dir / "CoatedFOGRA39.icc") +
                                               " -dRenderIntent=1 -dBlackPtComp=0");
  // The converted page is already in CMYK and is rendered without a profile of its own.
  const testing::CmykImage ours = render(dir, "converted", "");
  // A fatal check, because the pixels below are looked up by row.
  ASSERT_EQ(theirs.rows.size(), static_cast<std::size_t>(kHeight));
  ASSERT_EQ(ours.rows.size(), theirs.rows.size());
  // Patch centres, in page space from the bottom left.
  const std::pair<const char*, std::pair<int, int>> points[] = {
      {"rg fill", {25, 165}},
      {"ICCBased", {65, 165}},
      {"form", {105, 165}},
      {"form again", {145, 165}},
      {"shared form", {185, 165}},
      {"shared form again", {225, 165}},
      {"image", {265, 165}},
      {"soft mask", {25, 115}},
      {"coloured pattern", {75, 105}},
      {"uncoloured pattern", {105, 115}},
      {"axial", {145, 115}},
      {"axial start", {132, 115}},
      {"mesh", {185, 108}},
      {"d0 glyph", {225, 115}},
      {"d1 glyph", {265, 115}},
      {"palette red", {257, 65}},
      {"palette blue", {273, 65}},
      {"16-bit grey", {225, 65}},
      {"4-bit decoded", {185, 65}},
  };
  // Points count from the bottom of the page and raster rows from the top, so y 165 is row 200 - 1
  // - 165 = 34.
  for (const auto& [what, point] : points) {
    const auto [x, y] = point;
    const auto a = ours.at(x, kHeight - 1 - y);
    const auto b = theirs.at(x, kHeight - 1 - y);
    // Without this, two renders that both left the patch empty would agree and pass. The sum can
    // reach 4 * 255 = 1020.
    EXPECT_GT(a[0] + a[1] + a[2] + a[3], 60) << what << ": no ink where the patch is";
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(a[k], b[k], 4) << what << " channel " << k;
  }
}

// G4 data of a 1-bit picture whose rows are given as bytes with 1 for black, coded by libtiff.
std::string g4_coded(const pdf::testing::TempDir& dir, std::uint32_t width, const std::vector<std::string>& rows) {
  // The picture is written as a TIFF and its strip is read back undecoded, which gives bare G4
  // data without the container.
  const auto path = dir / "g4.tif";
  TIFF* out = TIFFOpen(path.c_str(), "w");
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(rows.size()));
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  // With this setting a 1 bit is black, as the rows are given.
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  // One strip for all the rows, so that strip 0 read back below is the whole picture.
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rows.size()));
  for (std::uint32_t y = 0; y < rows.size(); ++y) {
    // A copy, because the call takes a buffer it may write to.
    std::string row = rows[y];
    TIFFWriteScanline(out, row.data(), y, 0);
  }
  // The file has to be closed, and so completely written, before it is opened again for reading.
  TIFFClose(out);
  TIFF* in = TIFFOpen(path.c_str(), "r");
  // The buffer gets the size stored for the strip and is then cut to the number of bytes actually
  // read.
  std::string data(TIFFRawStripSize(in, 0), '\0');
  data.resize(static_cast<std::size_t>(TIFFReadRawStrip(in, 0, data.data(), static_cast<tmsize_t>(data.size()))));
  TIFFClose(in);
  return data;
}

// The image shapes the conversion once refused: a soft mask with /Matte, a colour-key /Mask,
// CCITT-coded 1-bit grey, an inline image over an Indexed array, and an ICC profile that
// contradicts its /N.
SourcePage image_shapes_page(const pdf::testing::TempDir& dir) {
  using namespace std::string_literals;
  SourcePage page;
  pdf::Document& d = page.document;
  // Sets common image entries, which extra can add to or replace.
  const auto image = [&](int width, int height, Object space, Dictionary extra, std::string data) {
    Dictionary dict{{"Type", Object::name("XObject")},        {"Subtype", Object::name("Image")},
                    {"Width", Object::integer(width)},        {"Height", Object::integer(height)},
                    {"BitsPerComponent", Object::integer(8)}, {"ColorSpace", std::move(space)}};
    // Runs after the defaults, so an entry in extra wins: the fax image replaces 8 bits per
    // component by 1.
    for (const auto& [key, value] : extra) dict.set(key, value);
    return d.add(stream(std::move(dict), std::move(data)));
  };
  // (0.8, 0.2, 0.2) at half opacity, premultiplied with white.
  const ObjectId smask = image(1, 1, Object::name("DeviceGray"), {{"Matte", numbers({1, 1, 1})}}, "\x80");
  // Premultiplying moves a component towards the matte: 0.8 at half opacity over 1 becomes 1 + 0.5
  // * (0.8 - 1) = 0.9, about E6. The soft mask has to hold the matching /Matte for a reader to
  // undo this.
  const ObjectId matte = image(1, 1, Object::name("DeviceRGB"), {{"SMask", Object(smask)}}, "\xE6\x9A\x9A");
  // Red, key green (hidden) and blue.
  const ObjectId keyed = image(3, 1, Object::name("DeviceRGB"),
                               {{"Mask", Object(Array{Object::integer(0), Object::integer(0), Object::integer(255),
                                                      Object::integer(255), Object::integer(0), Object::integer(0)})}},
                               std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 9));
  // 16 by 8, the left half black.
  const std::vector<std::string> rows(8, std::string("\xFF\x00", 2));
  // The fax filter gives 0 for black pixels unless told otherwise, and 0 is black in DeviceGray,
  // so no /Decode is needed.
  const ObjectId fax = image(16, 8, Object::name("DeviceGray"),
                             {{"BitsPerComponent", Object::integer(1)},
                              {"Filter", Object::name("CCITTFaxDecode")},
                              {"DecodeParms", Object(Dictionary{{"K", Object::integer(-1)},
                                                                {"Columns", Object::integer(16)},
                                                                {"Rows", Object::integer(8)}})}},
                             g4_coded(dir, 16, rows));
  // The profile data has three components, but /N says one and the /Alternate is grey. The content
  // follows /N and gives sc a single operand.
  const ObjectId contradicting =
      d.add(stream({{"N", Object::integer(1)}, {"Alternate", Object::name("DeviceGray")}}, testing::srgb_bytes()));
  page.resources = d.add(Object(Dictionary{
      {"ColorSpace", Object(Dictionary{{"CS1", Object(Array{Object::name("ICCBased"), Object(contradicting)})}})},
      {"XObject", Object(Dictionary{{"Im0", Object(matte)}, {"Im1", Object(keyed)}, {"Im2", Object(fax)}})},
  }));
  // The grey laid down first makes hidden and half-transparent pixels visible. The inline data
  // holds a zero byte, at which a plain C string would end, hence the s suffix on the literal. Its
  // samples 0 and 1 pick red and blue.
  page.content =
      "0.3 g 0 0 300 200 re f\n"
      "q 60 0 0 60 10 100 cm /Im0 Do Q\n"
      "q 90 0 0 30 80 100 cm /Im1 Do Q\n"
      "q 64 0 0 32 180 100 cm /Im2 Do Q\n"
      "q 60 0 0 60 10 20 cm BI /W 2 /H 1 /BPC 8 /CS [/I /RGB 1 <ff0000 0000ff>] ID \x00\x01\nEI Q\n"
      "/CS1 cs 0.6 sc 80 20 60 60 re f\n"s;
  return page;
}

// Follows the same steps as the test above for these shapes, and also checks that masks stay with
// their images and that the fax data keeps its coding.
TEST(PageRender, ImageShapesOnceRefusedConvertAndMatchTheSourceRender) {
  pdf::testing::TempDir dir;
  pdf::testing::write_bytes(dir / "CoatedFOGRA39.icc", testing::cmyk_bytes());
  SourcePage source = image_shapes_page(dir);
  PageForm page;
  ASSERT_NO_FATAL_FAILURE(convert_to_files(dir, source, page));
  tool("qpdf --check " + pdf::testing::quote(dir / "converted.pdf"));

  // Columns: page, num, type, width, height, color, comp, bpc, enc: the matte and keyed images
  // are CMYK with their masks, the fax image is kept as it was, the inline image has a CMYK palette.
  const std::string images = tool("pdfimages -list " + pdf::testing::quote(dir / "converted.pdf"));
  // Type and encoding are captured too, since here they tell masks from images and show whether
  // the fax coding survived.
  const std::regex image_line(R"(\n\s*1\s+\d+\s+(\S+)\s+(\d+)\s+(\d+)\s+(\S+)\s+(\d+)\s+(\d+)\s+(\S+))");
  std::vector<std::string> listed;
  for (auto it = std::sregex_iterator(images.begin(), images.end(), image_line); it != std::sregex_iterator(); ++it) {
    listed.push_back(fmt::format("{} {}x{} {} {} {} {}", (*it)[1].str(), (*it)[2].str(), (*it)[3].str(), (*it)[4].str(),
                                 (*it)[5].str(), (*it)[6].str(), (*it)[7].str()));
  }
  // The rows are compared in listed order, with each mask right after its image. The source gave
  // the keyed image just a colour range, so its separate 1-bit mask comes from the conversion.
  EXPECT_EQ(listed, (std::vector<std::string>{"image 1x1 cmyk 4 8 image", "smask 1x1 gray 1 8 image",
                                              "image 3x1 cmyk 4 8 image", "mask 3x1 - 1 1 image",
                                              "image 16x8 gray 1 1 ccitt", "image 2x1 index 1 8 image"}))
      << images;
  // The soft mask is recognised by its /Matte, as ids may differ after the conversion.
  const pdf::Stream* mask = nullptr;
  for (const auto& [id, object] : page.objects) {
    if (const pdf::Stream* s = object.as_stream(); s && s->dict.contains("Matte")) mask = s;
  }
  ASSERT_NE(mask, nullptr);
  // The matte has to have a component for each one of the image it belongs to: three for RGB
  // before, four for CMYK now.
  EXPECT_EQ(mask->dict.get("Matte")->as_array()->size(), 4u);

  const testing::CmykImage theirs = render(dir, "source",
                                           "-sOutputICCProfile=" + pdf::testing::quote(dir / "CoatedFOGRA39.icc") +
                                               " -dRenderIntent=1 -dBlackPtComp=0");
  const testing::CmykImage ours = render(dir, "converted", "");
  ASSERT_EQ(ours.rows.size(), theirs.rows.size());
  // The matte colour is converted as one colour while the samples stay premultiplied with it,
  // which a nonlinear transform does not exactly preserve: within 16 levels of the source's
  // unpremultiplied render at half opacity.
  const std::tuple<const char*, std::pair<int, int>, int> points[] = {
      {"matte", {40, 130}, 16},      {"keyed red", {95, 115}, 4},  {"keyed hidden", {125, 115}, 4},
      {"keyed blue", {155, 115}, 4}, {"fax black", {196, 116}, 4}, {"fax white", {228, 116}, 4},
      {"inline red", {25, 50}, 4},   {"inline blue", {55, 50}, 4},
  };
  // The tolerance belongs to the point, so the wider one for the matte does not loosen the others.
  for (const auto& [what, point, tolerance] : points) {
    const auto [x, y] = point;
    const auto a = ours.at(x, kHeight - 1 - y);
    const auto b = theirs.at(x, kHeight - 1 - y);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(a[k], b[k], tolerance) << what << " channel " << k;
  }
  // The key hides its pixel: the grey background shows through. Ghostscript reads the profile
  // that contradicts /N its own way; poppler and we paint the /Alternate's grey, as K alone.
  EXPECT_EQ(ours.at(125, kHeight - 1 - 115), (std::array<int, 4>{0, 0, 0, 179}));
  // Grey 0.6 as black ink alone is 1 - 0.6 = 0.4, and 0.4 * 255 = 102. In the same way the
  // background's 0.3 gives 178.5, rounded to 179.
  EXPECT_EQ(ours.at(110, kHeight - 1 - 50), (std::array<int, 4>{0, 0, 0, 102}));
}

}  // namespace
}  // namespace folv::color
