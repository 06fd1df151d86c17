/*
 * Writes small PDF files and checks which colorant names are collected from them. Names come from
 * the colour spaces that pages hold in their resources, directly or through forms, patterns,
 * fonts, shadings, images and soft masks, so a page without content can still yield names. Most
 * tests go through one path: a list of object texts is written to a file, and names_or_error turns
 * the result into one string. The same painted documents are also rendered with Ghostscript, whose
 * separation files serve as an independent answer.
 */
#include "folv/color/spot_colors.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "fixtures.hpp"
#include "required_tool.hpp"
#include "pdf_objects.hpp"

namespace folv::color {
namespace {

namespace fs = std::filesystem;
using pdf::testing::quote;
using pdf::testing::run_tool;
using pdf::testing::TempDir;
using testing::stream_text;

// Tint 1 gives C 0, M 0.5, Y 1, K 0, and tint 0 gives no ink.
constexpr std::string_view kTintToOrange = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 >>";

std::string separation(std::string_view colorant) {
  // The colorant is placed behind the slash unescaped, so it must consist of plain name
  // characters.
  return fmt::format("[/Separation /{} /DeviceCMYK {}]", colorant, kTintToOrange);
}

// A document of one page: object 2 the Pages node with `inherited` among its entries, 3 the page
// with `page_entries`, 4 its content, and `extra` from object 5 on.
std::vector<std::string> one_page(std::string_view page_entries, std::string_view content,
                                  const std::vector<std::string>& extra = {}, std::string_view inherited = "") {
  // An object's number is its place in this list, counted from 1. Adding an entry here would shift
  // `extra` away from object 5, and the references written in the tests with it.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      fmt::format("<< /Type /Pages /Kids [3 0 R] /Count 1 {} >>", inherited),
      fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] {} /Contents 4 0 R >>", page_entries),
      stream_text("", content),
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  return objects;
}

fs::path write_pdf(const TempDir& dir, std::string_view name, const std::vector<std::string>& objects) {
  fs::path path = dir / fmt::format("{}.pdf", name);
  pdf::testing::write_bytes(path, pdf::testing::pdf_from_objects(objects));
  return path;
}

// Names and errors share one string, so a table can hold either as its expected text. An empty
// list gives an empty string, and the names keep the order in which they were returned.
std::string names_or_error(const fs::path& path) {
  auto names = collect_spot_colors(path);
  if (!names) return names.error().message();
  return fmt::format("{}", fmt::join(*names, ","));
}

const std::string kForm = "/Type /XObject /Subtype /Form /BBox [0 0 100 100]";

// One document, the names it must yield, and whether rendering it can confirm them.
struct Painted {
  std::string name;
  std::vector<std::string> objects;
  std::string names;        // as names_or_error gives them
  bool ghostscript = true;  // whether Ghostscript writes a separation for what is painted
};

// Documents that paint with every kind of space, in every place a space can be held.
std::vector<Painted> painted_documents() {
  // A shading over a one-colorant space needs one output, so t itself is used as the tint.
  const std::string axial_function = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
  const std::string devicen_tint =
      stream_text("/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ pop exch pop 0 exch 0 exch }");
  // In the DeviceN document the colorants All and None are not reported, while the process name
  // Cyan is. The image mask in the images document has no colour space and adds no name. The
  // inherited document holds its resources on the Pages node, and the form keeps them in a
  // separate object.
  return {
      {"separation",
       one_page(fmt::format("/Resources << /ColorSpace << /A {} >> >>", separation("Gold")),
                "/A cs 1 scn 0 0 50 50 re f"),
       "Gold"},
      {"devicen_none_all",
       one_page(fmt::format("/Resources << /ColorSpace << /A [/DeviceN [/Cyan /Teal /None] /DeviceCMYK 5 0 R] "
                            "/B {} /C {} >> >>",
                            separation("All"), separation("None")),
                "/A cs 1 1 1 scn 0 0 50 50 re f /B cs 1 scn 50 50 20 20 re f /C cs 1 scn 70 70 20 20 re f",
                {devicen_tint}),
       "Cyan,Teal"},
      {"images",
       one_page("/Resources << /XObject << /Im 5 0 R /Mask 6 0 R >> >>",
                "q 50 0 0 50 0 0 cm /Im Do Q q 0 0 0 1 k 50 0 0 50 50 50 cm /Mask Do Q",
                {stream_text(fmt::format("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                                         "/ColorSpace {}",
                                         separation("Ink")),
                             "\xff"),
                 stream_text("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 1 /ImageMask true",
                             "\x00")}),
       "Ink"},
      {"shading",
       one_page("/Resources << /Shading << /Sh 5 0 R >> >>", "/Sh sh",
                {fmt::format("<< /ShadingType 2 /ColorSpace {} /Coords [0 0 100 0] /Function {} >>", separation("Teal"),
                             axial_function)}),
       "Teal"},
      {"shading_pattern",
       one_page("/Resources << /Pattern << /P 5 0 R >> >>", "/Pattern cs /P scn 0 0 100 100 re f",
                {"<< /PatternType 2 /Shading 6 0 R >>",
                 fmt::format("<< /ShadingType 2 /ColorSpace [/DeviceN [/Coral] /DeviceCMYK {}] /Coords [0 0 100 0] "
                             "/Function {} >>",
                             kTintToOrange, axial_function)}),
       "Coral"},
      {"tiling_pattern",
       one_page("/Resources << /Pattern << /P 5 0 R >> >>", "/Pattern cs /P scn 0 0 100 100 re f",
                {stream_text(fmt::format("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                                         "/YStep 10 /Resources << /ColorSpace << /S {} >> >>",
                                         separation("Jade")),
                             "/S cs 1 scn 0 0 5 5 re f")}),
       "Jade"},
      {"form",
       one_page("/Resources << /XObject << /Fm 5 0 R >> >>", "/Fm Do",
                {stream_text(kForm + " /Group << /S /Transparency /CS /DeviceCMYK >> /Resources 6 0 R",
                             "/S cs 1 scn 0 0 50 50 re f"),
                 fmt::format("<< /ColorSpace << /S {} >> >>", separation("Plum"))}),
       "Plum"},
      {"type3_font",
       one_page("/Resources << /Font << /T3 5 0 R >> >>", "BT /T3 50 Tf 10 10 Td (a) Tj ET",
                {fmt::format("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 0 0] "
                             "/CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
                             "/FirstChar 97 /LastChar 97 /Widths [100] /Resources << /ColorSpace << /S {} >> >> >>",
                             separation("Ruby")),
                 stream_text("", "100 0 d0 /S cs 1 scn 0 0 100 100 re f")}),
       "Ruby"},
      {"inherited",
       one_page("", "/A cs 1 scn 0 0 50 50 re f", {},
                fmt::format("/Resources << /ColorSpace << /A {} >> >>", separation("Amber"))),
       "Amber"},
      // A luminosity group paints in its own grey space, so no separation shows the spot.
      {"soft_mask",
       one_page("/Resources << /ExtGState << /GS << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>",
                "/GS gs 0 0 0 1 k 0 0 100 100 re f",
                {stream_text(fmt::format("{} /Group << /S /Transparency /CS /DeviceGray >> /Resources << /ColorSpace "
                                         "<< /S {} >> >>",
                                         kForm, separation("Sage")),
                             "/S cs 1 scn 0 0 50 50 re f")}),
       "Sage", false},
  };
}

TEST(SpotColors, CollectsTheColorantsOfEverySpaceWhereverItIsHeld) {
  TempDir dir;
  for (const Painted& c : painted_documents()) {
    // Each document is named after its case, so the files do not overwrite each other in the
    // shared directory.
    EXPECT_EQ(names_or_error(write_pdf(dir, c.name, c.objects)), c.names) << c.name;
  }
}

// Ghostscript writes a slash in a separation's name as %2F in its file name.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound asks for two characters after the percent sign; a percent sign closer to the end
    // is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      // For %2F the two characters are read in base 16 as 47, the code of the slash. They must be
      // hex digits, since std::stoi throws when it finds no number.
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The separations that Ghostscript's tiffsep device writes, but the four process colours.
std::set<std::string> ghostscript_spots(const fs::path& pdf, const TempDir& dir) {
  // The directory takes its name from the PDF, so each PDF rendered into one `dir` needs its own
  // stem. A repeated stem would also pick up the files of the earlier run.
  const fs::path out = dir / pdf.stem().string();
  fs::create_directory(out);
  // The tiffsep device writes a composite to sep.tif and one further file for each separation. Ten
  // dots per inch is enough, because only the file names are read.
  const auto run =
      run_tool("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r10 -o " + quote(out / "sep.tif") + " " + quote(pdf));
  // An ASSERT cannot be used here, because it returns without a value and this function returns a
  // set.
  EXPECT_EQ(run.status, 0) << run.output;
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string file = entry.path().filename().string();
    // This skips the composite sep.tif, which has no name in parentheses.
    if (!file.starts_with("sep(") || !file.ends_with(").tif")) continue;
    // The prefix has 4 characters and the suffix 5, together 9: sep(Gold).tif has 13 characters,
    // so 4 are taken from position 4, which gives Gold.
    names.insert(percent_decoded(file.substr(4, file.size() - 9)));
  }
  // Erasing a name that is not in the set does nothing, so no check is needed first.
  for (const char* process : {"Cyan", "Magenta", "Yellow", "Black"}) names.erase(process);
  return names;
}

TEST(SpotColors, NamesEqualTheSeparationsGhostscriptWrites) {
  FOLV_SKIP_WITHOUT(run_tool("gs --version").status == 0, "Ghostscript is not installed");
  TempDir dir;
  for (const Painted& c : painted_documents()) {
    // The soft mask document is left out, because its spot never reaches a separation of the page.
    if (!c.ghostscript) continue;
    const fs::path pdf = write_pdf(dir, c.name, c.objects);
    auto names = collect_spot_colors(pdf);
    ASSERT_TRUE(names) << c.name << ": " << names.error().message();
    std::set<std::string> spots(names->begin(), names->end());
    // The collector reports process names when a DeviceN space lists them, but ghostscript_spots
    // drops them. Removing them here makes the sides comparable: Cyan and Teal become just Teal.
    for (const char* process : {"Cyan", "Magenta", "Yellow", "Black"}) spots.erase(process);
    // Two empty sets would compare equal, so an empty result has to fail on its own.
    EXPECT_FALSE(spots.empty()) << c.name;
    EXPECT_EQ(spots, ghostscript_spots(pdf, dir)) << c.name;
  }
}

TEST(SpotColors, AFileGhostscriptWritesGivesTheNamesOfItsSeparations) {
  FOLV_SKIP_WITHOUT(run_tool("gs --version").status == 0, "Ghostscript is not installed");
  TempDir dir;
  // The text starts right after the opening parenthesis so that %!PS are the first bytes of the
  // file.
  pdf::testing::write_bytes(dir / "spots.ps", R"(%!PS
<< /PageSize [200 200] >> setpagedevice
[/Separation (PANTONE 185 C) /DeviceCMYK {dup 0.9 mul exch 0.8 mul 0 0}] setcolorspace 1 setcolor
10 10 80 80 rectfill
[/DeviceN [(Cyan) (Spot/Green)] /DeviceCMYK {pop 0 exch 0 0}] setcolorspace 0.5 0.5 setcolor
100 100 80 80 rectfill
showpage
)");
  const fs::path pdf = dir / "spots.pdf";
  const auto made =
      run_tool("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o " + quote(pdf) + " " + quote(dir / "spots.ps"));
  ASSERT_EQ(made.status, 0) << made.output;
  // In PDF syntax the spaces and the slash inside these names are written as #20 and #2F, so the
  // expected text also covers their decoding.
  EXPECT_EQ(names_or_error(pdf), "Cyan,PANTONE 185 C,Spot/Green");
  // Cyan is absent on this side because ghostscript_spots removes the process colours.
  EXPECT_EQ(ghostscript_spots(pdf, dir), (std::set<std::string>{"PANTONE 185 C", "Spot/Green"}));
}

TEST(SpotColors, ListsEachNameOnceInByteOrderOverAllPages) {
  TempDir dir;
  // Two of the three pages use these resources, and Zeta occurs in them both as a Separation and
  // as a DeviceN colorant. It must still be listed once.
  const std::string shared = fmt::format("<< /ColorSpace << /A {} /B [/DeviceN [/Zeta] /DeviceCMYK {}] /C {} >> >>",
                                         separation("Zeta"), kTintToOrange, separation("alpha"));
  const fs::path pages = write_pdf(
      dir, "pages",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
       "<< /Type /Page /Parent 2 0 R /Resources 6 0 R >>",
       fmt::format("<< /Type /Page /Parent 2 0 R /Resources << /ColorSpace << /C {} >> >> >>", separation("Beta")),
       "<< /Type /Page /Parent 2 0 R /Resources 6 0 R >>", shared});
  // Byte order puts capitals first: B is 0x42, Z is 0x5A and a is 0x61. An order that ignored case
  // would begin with alpha.
  EXPECT_EQ(names_or_error(pages), "Beta,Zeta,alpha");
  // A page tree with no pages is a valid input with no names, not an error.
  const fs::path none = write_pdf(dir, "none", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] >>"});
  EXPECT_EQ(names_or_error(none), "");
  // The page has no /Resources and neither does its parent, which also gives an empty list.
  const fs::path bare = write_pdf(dir, "bare", one_page("", "0 0 10 10 re f"));
  EXPECT_EQ(names_or_error(bare), "");
}

// A page under `ancestors` page-tree nodes, the outermost holding the page's resources.
std::vector<std::string> deep_page_tree(int ancestors) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  // The catalog is object 1 and the nodes take 2 to ancestors + 1, so the page comes next. With 64
  // ancestors it is object 66, the number in the expected error.
  const int page = ancestors + 2;
  for (int node = 2; node < page; ++node) {
    // Only node 2, the root, holds resources and has no /Parent. Finding the name Deep therefore
    // takes a walk up through the whole chain.
    const std::string parent = node == 2 ? fmt::format("/Resources << /ColorSpace << /A {} >> >>", separation("Deep"))
                                         : fmt::format("/Parent {} 0 R", node - 1);
    objects.push_back(fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 {} >>", node + 1, parent));
  }
  objects.push_back(fmt::format("<< /Type /Page /Parent {} 0 R >>", page - 1));
  return objects;
}

// Form XObjects from object 5 on, each drawing the next one.
std::vector<std::string> spot_form_chain(int count) {
  std::vector<std::string> objects;
  for (int i = 0; i < count; ++i) {
    // Form i is object 5 + i and refers to object 6 + i, but the last one refers back to object 5.
    // The content is empty; the chain exists only through the resources.
    const int next = i + 1 < count ? 6 + i : 5;
    objects.push_back(stream_text(fmt::format("{} /Resources << /XObject << /X {} 0 R >> >>", kForm, next), ""));
  }
  return objects;
}

// Resources holding a Type 3 font that holds the next resources directly, `depth` times.
std::string nested_type3_resources(int depth) {
  // The text is built from the inside out: the innermost dictionary is empty, and each pass wraps
  // it in one more font. There are no references, so object numbers cannot be used to notice the
  // depth.
  std::string resources = "<< >>";
  for (int i = 0; i < depth; ++i) {
    resources = fmt::format("<< /Font << /F << /Type /Font /Subtype /Type3 /Resources {} >> >> >>", resources);
  }
  return resources;
}

// Calls `part` with 0 up to count - 1 and joins the results; used to spell out the long paths in
// the error texts.
std::string repeated(int count, const std::function<std::string(int)>& part) {
  std::string text;
  for (int i = 0; i < count; ++i) text += part(i);
  return text;
}

TEST(SpotColors, HostileStructuresEndWithTheirErrorOrTheirNames) {
  TempDir dir;
  // Becomes object 6, which both the page and form 5 name as their resources, while it lists form
  // 5 itself.
  const std::string form_resources =
      fmt::format("<< /XObject << /Fm 5 0 R >> /ColorSpace << /A {} >> >>", separation("Shared"));
  // The expected text is either the joined names or the full error message.
  struct Case {
    std::string name;
    std::vector<std::string> objects;
    std::string expected;
  };
  // Two kinds of loop are told apart: a form reached again through its own resources is an error,
  // while a resources dictionary reached again is skipped and its names are kept. The chain of 40
  // forms also closes on itself, but the limit of 32 stops the walk at the 33rd form, object 5 +
  // 32 = 37, before the loop is reached. Error texts give the page and then each step on the way
  // to the object at fault.
  const std::vector<Case> cases = {
      {"form_in_its_own_resources",
       one_page("/Resources << /XObject << /Fm 5 0 R >> >>", "/Fm Do",
                {stream_text(kForm + " /Resources << /XObject << /Fm 5 0 R >> >>", "")}),
       "malformed: page 1: object 3 0 /Resources: /XObject /Fm: object 5 0: /XObject /Fm: object 5 0 contains "
       "itself"},
      // Page and form share one resources dictionary that lists the form: walked once.
      {"resources_shared_with_a_form",
       one_page("/Resources 6 0 R", "/Fm Do", {stream_text(kForm + " /Resources 6 0 R", ""), form_resources}),
       "Shared"},
      // A font held directly that names the resources holding it.
      {"font_back_to_its_resources",
       one_page("/Resources 5 0 R", "",
                {fmt::format("<< /Font << /F << /Subtype /Type3 /Resources 5 0 R >> >> /ColorSpace << /A {} >> >>",
                             separation("Loop"))}),
       "Loop"},
      {"ancestors_63", deep_page_tree(63), "Deep"},
      {"ancestors_64", deep_page_tree(64), "malformed: page 1: object 66 0 has more than 64 ancestors"},
      {"forms_33_deep", one_page("/Resources << /XObject << /X 5 0 R >> >>", "", spot_form_chain(40)),
       fmt::format("malformed: page 1: object 3 0 /Resources: /XObject /X: {}object nesting deeper than 32 at object "
                   "37 0",
                   repeated(32, [](int i) { return fmt::format("object {} 0: /XObject /X: ", 5 + i); }))},
      {"resources_65_deep", one_page("/Resources " + nested_type3_resources(65), ""),
       fmt::format("malformed: page 1: object 3 0 /Resources: {}resources nested deeper than 64",
                   repeated(64, [](int) { return std::string("/Font /F: "); }))},
      {"image_without_space",
       one_page("/Resources << /XObject << /Im 5 0 R >> >>", "",
                {stream_text("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8", "\xff")}),
       "malformed: page 1: object 3 0 /Resources: /XObject /Im: object 5 0: image has no /ColorSpace"},
      {"postscript_xobject",
       one_page("/Resources << /XObject << /PS 5 0 R >> >>", "", {stream_text("/Type /XObject /Subtype /PS", "")}),
       "unsupported: page 1: object 3 0 /Resources: /XObject /PS: object 5 0: XObject of subtype \"PS\""},
      {"direct_xobject", one_page("/Resources << /XObject << /X 7 >> >>", ""),
       "malformed: page 1: object 3 0 /Resources: /XObject /X is a Integer, expected a reference"},
      {"shading_without_space",
       one_page("/Resources << /Pattern << /P1 5 0 R >> >>", "",
                {"<< /PatternType 2 /Shading 6 0 R >>", "<< /ShadingType 2 /Coords [0 0 1 0] >>"}),
       "malformed: page 1: object 3 0 /Resources: /Pattern /P1: object 5 0: pattern /Shading: object 6 0: shading "
       "has no /ColorSpace"},
      {"resources_not_a_dictionary", one_page("/Resources 5 0 R", "", {"[1 2]"}),
       "malformed: page 1: object 3 0 /Resources is a Array, expected a dictionary"},
  };
  for (const Case& c : cases) EXPECT_EQ(names_or_error(write_pdf(dir, c.name, c.objects)), c.expected) << c.name;
}

TEST(SpotColors, AnEncryptedFileFailsWithTheOpeningText) {
  TempDir dir;
  const fs::path plain = write_pdf(
      dir, "plain", one_page(fmt::format("/Resources << /ColorSpace << /A {} >> >>", separation("Gold")), ""));
  const fs::path locked = dir / "locked.pdf";
  // A user password is set, so the file cannot be opened without one. This test runs qpdf without
  // a skip, so it fails where the tool is not installed.
  const auto made = run_tool("qpdf --encrypt secret owner 256 -- " + quote(plain) + " " + quote(locked));
  ASSERT_EQ(made.status, 0) << made.output;
  // The path in the message is the locked file's, so the expected text is built from it.
  EXPECT_EQ(names_or_error(locked),
            fmt::format("malformed: pdf: {}: PDF is encrypted and needs a password; remove the protection and import "
                        "it again",
                        locked.string()));
}

// A tint transform over the stitched chain is read at once: each object is parsed once.
TEST(SpotColors, ATintTransformSharingItsSubfunctionsIsReadOnce) {
  TempDir dir;
  std::vector<std::string> chain = testing::stitched_chain(6);
  // The colour space goes in front of the chain and becomes object 5, the one the page names as
  // /CS0. The chain then starts at object 6, the tint transform that the space refers to;
  // inserting anything else before it would break that reference.
  chain.insert(chain.begin(), "[/Separation /Gold /DeviceGray 6 0 R]");
  const fs::path path = write_pdf(dir, "chain", one_page("/Resources << /ColorSpace << /CS0 5 0 R >> >>", "", chain));
  EXPECT_EQ(names_or_error(path), "Gold");
}

}  // namespace
}  // namespace folv::color
