/*
 * Feeds small PDF objects, written out as text, to parse_color_space and compares the outcome as
 * one string: a summary of the parsed space, or the error's message. The path runs from a list of
 * object strings through document_of into a Spaces, whose parse method calls the parser and hands
 * the result to summary and described. Most checks are table rows with a fresh Spaces, so no cache
 * carries over between rows. The tests on sharing keep one Spaces and look into its caches after
 * several calls, so there the order of the parse calls is part of the check.
 */
#include "spaces/color_space.hpp"

#include <gtest/gtest.h>

#include "spaces/color_space_readers.hpp"
#include "log_capture.hpp"
#include "pdf_objects.hpp"
#include "test_profiles.hpp"

namespace folv::color {
namespace {

using Kind = PdfColorSpace::Kind;
using testing::document_of;
using testing::object_of;
using testing::stream_text;

// Indexed by the numeric value of Kind, so the order must follow that enumeration exactly. Nothing
// checks this at compile time: a kind inserted in the middle would silently shift the labels after
// it.
constexpr std::string_view kKindNames[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "CalGray", "CalRGB", "Lab",
                                           "ICCBased",   "Indexed",   "Separation", "DeviceN", "Pattern"};

// The space's kind with what it holds, its component count and its initial colour.
std::string described(const PdfColorSpace& space) {
  std::string text(kKindNames[static_cast<std::size_t>(space.kind())]);
  // Spaces that hold another space recurse into it, so the nesting shows in the text: a palette
  // over DeviceRGB with hival 1 becomes "Indexed(DeviceRGB, 1, 6 bytes)". Kinds without a branch
  // here print just their name.
  if (const auto* indexed = std::get_if<PdfColorSpace::Indexed>(&space.value)) {
    text += fmt::format("({}, {}, {} bytes)", described(*indexed->base), indexed->hival, indexed->lookup.size());
  } else if (const auto* separation = std::get_if<PdfColorSpace::Separation>(&space.value)) {
    // The tint prints as the label under which the parser filed the function, so two spaces that
    // share one function show the same label.
    text += fmt::format("({}, {}, {})", separation->name, described(*separation->alternate), separation->tint);
  } else if (const auto* device_n = std::get_if<PdfColorSpace::DeviceN>(&space.value)) {
    text +=
        fmt::format("({}, {}, {})", fmt::join(device_n->names, " "), described(*device_n->alternate), device_n->tint);
  } else if (const auto* pattern = std::get_if<PdfColorSpace::Pattern>(&space.value); pattern && pattern->base) {
    // The base is optional and boxed, hence two dereferences: one for the optional, one for the
    // box. A Pattern without a base matches no branch and prints as plain "Pattern", which tells
    // coloured from uncoloured pattern spaces.
    text += fmt::format("({})", described(**pattern->base));
  } else if (const auto* icc = std::get_if<PdfColorSpace::ICCBased>(&space.value)) {
    text += fmt::format("({})", icc->channels);
  }
  return text;
}

std::string summary(const PdfColorSpace& space) {
  // The count and the initial colour come from the outermost space, while the text in front shows
  // the inner ones. A palette over DeviceRGB therefore reads n=1, since its one component is the
  // index.
  return fmt::format("{} n={} init=[{}]", described(space), component_count(space),
                     fmt::join(initial_color(space), " "));
}

// Colour spaces parsed_space from the objects of one document against one registry.
struct Spaces {
  // The strings become consecutive objects starting at number 2: the first is object 2, the second
  // is what "3 0 R" refers to. That is why parse defaults to 2.
  explicit Spaces(const std::vector<std::string>& objects) : document(document_of(objects)) {}

  // Object `number` parsed_space: its summary or the error's message.
  std::string parse(std::uint32_t number = 2) {
    // The caches and functions are passed to each call and outlive it, so a second parse on the
    // same Spaces sees what the first one stored. A failure comes back as text too, which lets one
    // table mix successes and errors.
    auto space = parse_color_space(caches, functions, document, object_of(document, number));
    return space ? summary(*space) : space.error().message();
  }
  std::string spots() const { return fmt::format("{}", fmt::join(caches.spot_names, " ")); }

  pdf::Document document;
  ConversionCaches caches;
  FunctionCache functions;
};

// Builds a new Spaces for each call. Empty caches are the reason why table rows can expect
// "tint:0" whatever rows ran before.
std::string parsed_space(const std::vector<std::string>& objects) { return Spaces(objects).parse(); }

// One input and four outputs, which fits a Separation over DeviceCMYK. With exponent 1 it runs in
// a straight line from C0 to C1: a tint of 0.5 gives 0 0.5 0 0.
const std::string kTint = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>";

// Bare names may be short (/G, /RGB, /CMYK), but as the family of an array /G is refused while /I
// is accepted for Indexed. Device families do not work in array form at all: [/DeviceRGB] is an
// unknown family. Pattern is accepted both ways, and families that need parameters are refused as
// bare names with a message of their own.
TEST(ColorSpace, NamesArraysAndTheirLengths) {
  // The palette rows pin the size rule (hival + 1) * components of the base: hival 255 over
  // DeviceRGB needs 256 * 3 = 768 bytes. A lookup of 800 bytes is cut to 768, one of 767 is an
  // error. The hival may be written as 255.0 but not as 2.5. The row whose base is "2 0 R" refers
  // to itself and ends at the nesting limit, so a cycle needs no detection of its own. The DeviceN
  // row has a fifth element, which is accepted.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"/G"}, "DeviceGray n=1 init=[0]"},
      {{"/DeviceGray"}, "DeviceGray n=1 init=[0]"},
      {{"/RGB"}, "DeviceRGB n=3 init=[0 0 0]"},
      {{"/CMYK"}, "DeviceCMYK n=4 init=[0 0 0 1]"},
      {{"/DeviceCMYK"}, "DeviceCMYK n=4 init=[0 0 0 1]"},
      {{"/Pattern"}, "Pattern n=0 init=[]"},
      {{"[/Pattern]"}, "Pattern n=0 init=[]"},
      {{"[/Pattern /DeviceRGB]"}, "Pattern(DeviceRGB) n=3 init=[0 0 0]"},
      {{"[/Pattern /Pattern]"}, "malformed: Pattern base colour space must not be Pattern or Indexed"},
      {{"[/DeviceRGB]"}, "malformed: unknown colour space family /DeviceRGB"},
      {{"[/G]"}, "malformed: unknown colour space family /G"},
      {{"/CS0"}, "malformed: unknown colour space name /CS0"},
      {{"/I"}, "malformed: colour space /I needs its array parameters"},
      {{"/Separation"}, "malformed: colour space /Separation needs its array parameters"},
      {{"3"}, "malformed: colour space is a Integer, expected a name or an array"},
      {{"<< >>"}, "malformed: colour space is a Dictionary, expected a name or an array"},
      {{stream_text("", "")}, "malformed: colour space is a Stream, expected a name or an array"},
      {{"[]"}, "malformed: colour space array is empty"},
      {{"[(I)]"}, "malformed: colour space array family is a String, expected a name"},
      {{"[/Indexed 9 0 R 0 <00>]"}, "malformed: 9 0 R does not resolve: object (9, 0) is missing"},
      {{"[/I /DeviceRGB 1 <000000FFFFFF>]"}, "Indexed(DeviceRGB, 1, 6 bytes) n=1 init=[0]"},
      {{"[/Indexed /DeviceRGB 1]"}, "malformed: Indexed array has 3 elements, expected 4..=4"},
      {{"[/Pattern /DeviceRGB /DeviceRGB]"}, "malformed: Pattern array has 3 elements, expected 1..=2"},
      {{"[/Indexed /DeviceRGB 255.0 3 0 R]", stream_text("", std::string(800, 'x'))},
       "Indexed(DeviceRGB, 255, 768 bytes) n=1 init=[0]"},
      {{"[/Indexed /DeviceRGB 255 3 0 R]", stream_text("", std::string(767, 'x'))},
       "malformed: Indexed lookup has 767 bytes, needs 768 for hival 255"},
      {{"[/Indexed /DeviceGray 0 <00>]"}, "Indexed(DeviceGray, 0, 1 bytes) n=1 init=[0]"},
      {{"[/Indexed /DeviceGray 256 <00>]"}, "malformed: Indexed hival 256 is not an integer in 0..=255"},
      {{"[/Indexed /DeviceGray 2.5 <00>]"}, "malformed: Indexed hival 2.5 is not an integer in 0..=255"},
      {{"[/Indexed /DeviceGray -1 <00>]"}, "malformed: Indexed hival -1 is not an integer in 0..=255"},
      {{"[/Indexed /DeviceGray 0 5]"}, "malformed: Indexed lookup is a Integer, expected a string or stream"},
      {{"[/Indexed /DeviceGray 0 3 0 R]", stream_text("/Filter /JBIG2Decode", "x")},
       "unsupported: Indexed lookup stream cannot be decoded: JBIG2Decode"},
      {{"[/Indexed [/Indexed /DeviceGray 0 <00>] 0 <00>]"},
       "malformed: Indexed base colour space must not be Indexed or Pattern"},
      {{"[/Indexed /Pattern 0 <00>]"}, "malformed: Indexed base colour space must not be Indexed or Pattern"},
      {{"[/Indexed 2 0 R 0 <00>]"}, "malformed: colour space nesting is too deep or cyclic"},
      {{"[/DeviceN [/A /B] /DeviceCMYK 3 0 R 7]",
        "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] "
        "/Length 15 >>\nstream\n{ pop pop 0 0 0 0 }\nendstream"},
       "DeviceN(A B, DeviceCMYK, tint:0) n=2 init=[1 1]"},
  };
  // The first object is printed on a mismatch, because the expected text alone does not always
  // tell which input produced it. EXPECT lets the remaining rows run.
  for (const auto& [objects, expected] : cases) EXPECT_EQ(parsed_space(objects), expected) << objects[0];
}

TEST(ColorSpace, IndexedChainsMeetTheNestingLimit) {
  // Each array's base is the next one; the innermost is a device space.
  const auto chain = [](int arrays) {
    std::string space = "/DeviceGray";
    // Wraps from the inside out, so the last array added is the outermost: chain(2) gives
    // "[/Indexed [/Indexed /DeviceGray 0 <00>] 0 <00>]".
    for (int i = 0; i < arrays; ++i) space = fmt::format("[/Indexed {} 0 <00>]", space);
    return space;
  };
  // A base is parsed_space before its kind is tested: with the innermost array at depth 7 its device
  // base lies at depth 8 and the kind test fails; one array more and the base lies at depth 9.
  EXPECT_EQ(parsed_space({chain(8)}), "malformed: Indexed base colour space must not be Indexed or Pattern");
  // Depth counts from 0 at the outermost array. With eight arrays the innermost parses well and
  // the one around it, at depth 6, reports the wrong base kind. The ninth array pushes /DeviceGray
  // past the bound, so the depth error surfaces before any kind test is reached.
  EXPECT_EQ(parsed_space({chain(9)}), "malformed: colour space nesting is too deep or cyclic");
}

TEST(ColorSpace, SeparationAndDeviceN) {
  const std::string cmyk_tint = "3 0 R";
  // The rows also fix the order of the checks. An empty name list and a list with a string in it
  // are reported as such, although the one-input function would not fit them either: names are
  // checked before the function's shape. The shape must be one input per colorant and one output
  // per component of the alternate, so [/A /B] over DeviceRGB needs 2 and 3. Errors from the
  // function parser keep their unsupported or malformed class and gain the prefix "tint
  // transform:".
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"[/Separation /Spot /DeviceCMYK 3 0 R]", kTint}, "Separation(Spot, DeviceCMYK, tint:0) n=1 init=[1]"},
      {{"[/Separation /Spot [/Separation /Other /DeviceCMYK 3 0 R] 3 0 R]", kTint},
       "malformed: Separation alternate space must not be Pattern, Indexed, Separation or DeviceN"},
      {{"[/Separation (Spot) /DeviceCMYK 3 0 R]", kTint},
       "malformed: Separation colorant name is a String, expected a name"},
      {{"[/DeviceN [/A /B] /DeviceRGB 3 0 R]", "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>"},
       "malformed: tint transform has 1 inputs and 3 outputs, expected 2 and 3"},
      {{"[/DeviceN /A /DeviceCMYK 3 0 R]", kTint}, "malformed: DeviceN colorant names are not an array"},
      {{"[/DeviceN [] /DeviceCMYK 3 0 R]", kTint}, "malformed: DeviceN has no colorant names"},
      {{"[/DeviceN [/A (B)] /DeviceCMYK 3 0 R]", kTint},
       "malformed: DeviceN colorant name is a String, expected a name"},
      {{"[/Separation /Spot /DeviceCMYK 3 0 R]", "<< /FunctionType 1 /Domain [0 1] >>"},
       "unsupported: tint transform: FunctionType 1"},
      {{"[/Separation /Spot /DeviceCMYK 3 0 R]", "<< /Domain [0 1] >>"},
       "malformed: tint transform: malformed function: missing /FunctionType"},
  };
  for (const auto& [objects, expected] : cases) EXPECT_EQ(parsed_space(objects), expected) << objects[0];
}

TEST(ColorSpace, SpotNamesAndSharedTintTransforms) {
  // Objects 2 to 6 are the colour spaces and 7 to 9 the functions. Objects 4 and 5 are meant to
  // fail after their colorant names have been read, to show that such names leave no trace.
  Spaces spaces({"[/Separation /All /DeviceCMYK 7 0 R]", "[/Separation /None /DeviceCMYK 7 0 R]",
                 "[/DeviceN [/Cyan /Spot1 /None] /DeviceCMYK 8 0 R]",
                 "[/Indexed [/Separation /Hidden /DeviceCMYK 7 0 R] 3 <00>]", "[/Separation /Gold /DeviceCMYK 9 0 R]",
                 kTint, stream_text("/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1]", "{ }"),
                 // The same function as object 7, written in another key order.
                 "<< /N 1 /C1 [0 1 0 0] /C0 [0 0 0 0] /Domain [0 1] /FunctionType 2 >>"});
  EXPECT_EQ(spaces.parse(2), "Separation(All, DeviceCMYK, tint:0) n=1 init=[1]");
  EXPECT_EQ(spaces.parse(3), "Separation(None, DeviceCMYK, tint:0) n=1 init=[1]");
  // /All and /None are reserved colorant names, not inks, so two successful parses still register
  // no spot.
  EXPECT_EQ(spaces.spots(), "");
  // The empty program hands its three inputs back, so there are 3 outputs where DeviceCMYK needs
  // 4. Cyan and Spot1 must not be registered by this failure.
  EXPECT_EQ(spaces.parse(4), "malformed: tint transform has 3 inputs and 3 outputs, expected 3 and 4");
  // The base is a valid Separation, and the error arises afterwards in the palette: hival 3 over
  // one component needs 4 bytes. Hidden must be dropped although its own space was sound.
  EXPECT_EQ(spaces.parse(5), "malformed: Indexed lookup has 1 bytes, needs 4 for hival 3");
  EXPECT_EQ(spaces.parse(6), "Separation(Gold, DeviceCMYK, tint:0) n=1 init=[1]");
  // Gold is the one name left, because names enter the list when the whole space has parsed.
  EXPECT_EQ(spaces.spots(), "Gold");
  // Objects 7 and 9 differ in number and key order yet count as one function, so the cache goes by
  // content. The function of the failed DeviceN is not kept either.
  EXPECT_EQ(spaces.caches.tint_functions.size(), 1u);
  // A leftover here would attach the colorants of a failed space to the next one that succeeds.
  EXPECT_TRUE(spaces.caches.pending_colorants.empty());
}

TEST(ColorSpace, DeviceNColorantsGoToTheSpotNames) {
  Spaces spaces(
      {"[/DeviceN [/Cyan /Spot1 /None] /DeviceCMYK 3 0 R]",
       stream_text("/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ pop pop pop 0 0 0 0 }")});
  // The program drops three inputs and pushes four zeros, which matches three names over
  // DeviceCMYK. The initial colour is full tint, 1, for each colorant, including None.
  EXPECT_EQ(spaces.parse(), "DeviceN(Cyan Spot1 None, DeviceCMYK, tint:0) n=3 init=[1 1 1]");
  // None is left out, while Cyan is registered like a spot although it names a process ink.
  EXPECT_EQ(spaces.spots(), "Cyan Spot1");
}

TEST(CieParameters, KeysDefaultsAndChecks) {
  // The white point's Y has a small tolerance: 1.0005 passes and 1.002 does not. Messages print
  // the numbers as doubles widened from single precision, hence 0.9505000114440918 for 0.9505. A
  // range needs min strictly below max, so 0 0 is refused, and a stream is not taken for a
  // dictionary even though it carries one.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"[/CalGray << /WhitePoint [0.9505 1.0005 1.089] /Gamma 0 >>]"}, "CalGray n=1 init=[0]"},
      {{"[/CalGray << /WhitePoint [0.9505 1.002 1.089] >>]"},
       "malformed: CalGray /WhitePoint [0.9505000114440918, 1.0019999742507935, 1.0889999866485596] needs positive X "
       "and Z and Y = 1"},
      {{"[/CalRGB << /WhitePoint [0 1 1] >>]"},
       "malformed: CalRGB /WhitePoint [0.0, 1.0, 1.0] needs positive X and Z and Y = 1"},
      {{"[/Lab << /WhitePoint [1 1 -1] >>]"},
       "malformed: Lab /WhitePoint [1.0, 1.0, -1.0] needs positive X and Z and Y = 1"},
      {{"[/CalGray << /WhitePoint [1 1] >>]"}, "malformed: CalGray /WhitePoint has 2 numbers, expected 3"},
      {{"[/CalGray << >>]"}, "malformed: CalGray dictionary is missing /WhitePoint"},
      {{"[/CalGray << /WhitePoint [1 1 1] /Gamma /G >>]"}, "malformed: CalGray /Gamma holds a Name, expected a number"},
      {{"[/CalRGB << /WhitePoint [1 1 1] /Gamma [1 1] >>]"}, "malformed: CalRGB /Gamma has 2 numbers, expected 3"},
      {{"[/CalRGB << /WhitePoint [1 1 1] /Matrix [1 0 0] >>]"}, "malformed: CalRGB /Matrix has 3 numbers, expected 9"},
      {{"[/Lab << /WhitePoint [1 1 1] /Range [0 0 -100 100] >>]"},
       "malformed: Lab /Range [0.0, 0.0, -100.0, 100.0] needs min < max for a and b"},
      {{"[/Lab << /WhitePoint [1 1 1] /Range [0 1 -100] >>]"}, "malformed: Lab /Range has 3 numbers, expected 4"},
      {{"[/Lab 3 0 R]", stream_text("/WhitePoint [1 1 1]", "")},
       "malformed: Lab parameters are a Stream, expected a dictionary"},
      {{"[/CalGray]"}, "malformed: CalGray array has 1 elements, expected 2..=2"},
  };
  for (const auto& [objects, expected] : cases) EXPECT_EQ(parsed_space(objects), expected) << objects[0];

  // Object 4 leaves out Gamma and Matrix, and object 5 points to object 6, where the same defaults
  // are written out. The two must end up as one set of parameters.
  Spaces spaces({"[/CalGray << /WhitePoint [1 1 1] >>]", "[/Lab << /WhitePoint [1 1 1] >>]",
                 "[/CalRGB << /WhitePoint [1 1 1] >>]", "[/CalRGB 6 0 R]",
                 "<< /WhitePoint [1 1 1] /Gamma [1 1 1] /Matrix [1 0 0 0 1 0 0 0 1] >>"});
  // A summary contains "n=" and the error messages do not, so this tests for success. It has to be
  // an ASSERT: the key helper below calls value(), which throws on an error.
  for (std::uint32_t n = 2; n <= 5; ++n) ASSERT_NE(spaces.parse(n).find("n="), std::string::npos) << n;
  const auto key = [&](std::uint32_t n) {
    auto space =
        parse_color_space(spaces.caches, spaces.functions, spaces.document, object_of(spaces.document, n)).value();
    return std::visit(
        [](const auto& s) -> std::string {
          // The requires test picks the alternatives that have a key member at compile time, so
          // the visitor also compiles for the device spaces, which fall through to the empty
          // string.
          if constexpr (requires { s.key; }) return s.key;
          return "";
        },
        space.value);
  };
  // Defaults are filled in before the key is built: the gamma was not given, yet it stands in the
  // key as 1.0.
  EXPECT_EQ(key(2), "calgray:w=[1.0, 1.0, 1.0];g=1.0");
  EXPECT_EQ(key(3), "lab:w=[1.0, 1.0, 1.0];r=[-100.0, 100.0, -100.0, 100.0]");
  EXPECT_EQ(key(4), "calrgb:w=[1.0, 1.0, 1.0];g=[1.0, 1.0, 1.0];m=[1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0]");
  EXPECT_EQ(key(5), key(4));
  // Four spaces were parsed, two of them CalRGB, and their equal keys leave a single entry.
  EXPECT_EQ(spaces.caches.calrgb_params.size(), 1u);
  EXPECT_EQ(spaces.caches.lab_params.at(key(3)).range, (std::array<double, 4>{-100, 100, -100, 100}));
}

TEST(CieParameters, IccBasedStreams) {
  const std::string rgb = testing::srgb_bytes();
  const std::string cmyk = testing::cmyk_bytes();
  const std::string lab = testing::lab_bytes();
  // A header of zeros with the signature in place: it passes the length and signature checks, so
  // the failure comes from lcms2 when it opens the profile.
  std::string short_header(128, '\0');
  short_header.replace(36, 4, "acsp");
  const auto icc = [](std::string_view dict, const std::string& bytes) {
    return std::vector<std::string>{"[/ICCBased 3 0 R]", stream_text(dict, bytes)};
  };
  // The checks run from /N through length and signature to opening the profile. The channel count
  // is compared before the data space is judged: a Lab profile has 3 channels, so under /N 4 it
  // gives way to DeviceCMYK, while under /N 3 it fits and is refused as unsupported. A profile
  // that does not open is an error even with an /Alternate. ICCBased with 4 channels starts at 0 0
  // 0 0, unlike DeviceCMYK with its 0 0 0 1.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {icc("/N 3", rgb), "ICCBased(3) n=3 init=[0 0 0]"},
      {icc("/N 4", cmyk), "ICCBased(4) n=4 init=[0 0 0 0]"},
      {icc("/N 2", rgb), "malformed: ICC stream /N is 2, expected 1, 3 or 4"},
      {icc("/N 2.5", rgb), "malformed: ICC stream /N is 2.5, expected 1, 3 or 4"},
      {icc("", rgb), "malformed: ICC stream is missing /N"},
      {icc("/N 3", std::string(100, 'x')), "malformed: ICC profile is 100 bytes, shorter than the 128 byte header"},
      {icc("/N 3", std::string(128, 'x')), "malformed: ICC profile lacks the 'acsp' signature at offset 36"},
      {icc("/N 3", short_header),
       "malformed: ICC profile does not open: lcms2: failed to open ICC profile: Could not create the object.\nThe "
       "reason is not known, but it's usually caused by wrong input parameters."},
      {icc("/N 1", cmyk), "DeviceGray n=1 init=[0]"},  // contradicts /N: the default /Alternate
      {icc("/N 3", lab), "unsupported: ICC profile in Lab data space"},
      {icc("/N 4", lab), "DeviceCMYK n=4 init=[0 0 0 1]"},
      {icc("/N 3", testing::with_color_space(rgb, "HSV ")), "unsupported: ICC profile in an unsupported data space"},
      {icc("/N 3 /Alternate /DeviceRGB", short_header),
       "malformed: ICC profile does not open: lcms2: failed to open ICC profile: Could not create the object.\nThe "
       "reason is not known, but it's usually caused by wrong input parameters."},
      {icc("/N 3 /Filter /JBIG2Decode", rgb), "unsupported: ICC profile stream cannot be decoded: JBIG2Decode"},
      {{"[/ICCBased << /N 3 >>]"}, "malformed: ICCBased parameter is not a stream"},
  };
  for (const auto& [objects, expected] : cases) EXPECT_EQ(parsed_space(objects), expected) << objects[1].substr(0, 40);

  // Two streams with the same profile bytes but different /N. The first is used as a profile; the
  // second contradicts its three channels and falls back to the default for 4 components, adding
  // no second cache entry.
  Spaces twice({"[/ICCBased 4 0 R]", "[/ICCBased 5 0 R]", stream_text("/N 3", rgb), stream_text("/N 4", rgb)});
  EXPECT_EQ(twice.parse(2), "ICCBased(3) n=3 init=[0 0 0]");
  EXPECT_EQ(twice.parse(3), "DeviceCMYK n=4 init=[0 0 0 1]");
  EXPECT_EQ(twice.caches.icc_profiles.size(), 1u);
  EXPECT_EQ(twice.caches.icc_profiles.begin()->second.bytes, rgb);
}

// A profile that contradicts /N leaves the samples to the stream's /Alternate, with a warning
// naming the stream once a conversion.
TEST(CieParameters, AProfileContradictingItsChannelsGivesWayToTheAlternate) {
  const std::string rgb = testing::srgb_bytes();
  core::testing::LogCapture log({"folv_color::profile"});
  Spaces spaces({"[/ICCBased 3 0 R]", stream_text("/N 1 /Alternate /DeviceGray", rgb)});
  // Parsed twice on purpose: the second call must give the same space without repeating the
  // warning.
  EXPECT_EQ(spaces.parse(), "DeviceGray n=1 init=[0]");
  EXPECT_EQ(spaces.parse(), "DeviceGray n=1 init=[0]");
  // A rejected profile is not stored among the usable ones, yet the log below shows that the
  // rejection is remembered.
  EXPECT_TRUE(spaces.caches.icc_profiles.empty());
  std::vector<std::string> lines = log.lines();
  // Removes the line about opening the profile from a copy, leaving the warnings to compare
  // exactly.
  std::erase_if(lines, [](const std::string& line) { return line.starts_with("opened ICC profile"); });
  EXPECT_EQ(lines, (std::vector<std::string>{"object 3 0: ICC stream declares /N 1 but the profile is Rgb; its "
                                             "colours are painted in its /Alternate /DeviceGray"}));
  // One line for opening and one warning; a second opening or a repeated warning would make it
  // three or more.
  EXPECT_EQ(log.lines().size(), 2u);  // the profile was opened once

  const auto icc = [&](std::string_view dict) { return parsed_space({"[/ICCBased 3 0 R]", stream_text(dict, rgb)}); };
  EXPECT_EQ(icc("/N 1 /Alternate /DeviceRGB"),
            "malformed: ICC stream declares /N 1 but the profile is Rgb, and its /Alternate has 3 components");
  // The component count would fit here, as a palette has one component and /N is 1. The alternate
  // is refused for its kind.
  EXPECT_EQ(icc("/N 1 /Alternate [/Indexed /DeviceRGB 0 <000000>]"),
            "malformed: ICC stream declares /N 1 but the profile is Rgb: ICCBased alternate space must not be "
            "Pattern, Indexed, Separation or DeviceN");
  EXPECT_EQ(icc("/N 4 /Alternate [/CalGray << /WhitePoint [1 1 1] >>]"),
            "malformed: ICC stream declares /N 4 but the profile is Rgb, and its /Alternate has 1 components");
  // An alternate that leads back to the stream ends at the nesting bound.
  EXPECT_TRUE(icc("/N 1 /Alternate [/ICCBased 3 0 R]").ends_with("colour space nesting is too deep or cyclic"));
}

}  // namespace
}  // namespace folv::color
