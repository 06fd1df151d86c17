/*
 * Exercises the conversion of PDF colours, image samples, inline images and whole pages to an
 * output ICC profile. Each test builds a temporary folder of generated profiles and, in most
 * cases, a mapper that shares one set of caches with the colour space parser, since some spaces
 * carry just a key into those caches. Results are compared as text, where "kept" means the mapper
 * left the colour as it was. Where numbers depend on a profile, the tests compare two paths
 * through the code or count components instead of fixing values.
 */
#include "converter/color_mapper.hpp"

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <ranges>

#include <gtest/gtest.h>

#include "spaces/color_value.hpp"
#include "converter/convert_blob.hpp"
#include "fixtures.hpp"
#include "folv/core/text.hpp"
#include "pdf_objects.hpp"
#include "test_profiles.hpp"

namespace folv::color {
namespace {

using core::OutputProfile;
using testing::document_of;
using testing::object_of;
using testing::stream_text;

// Maps a tint t to 0 t 0 0, so 0.5 becomes "0 0.5 0 0". The helpers place it as object 3, which is
// why the spaces below refer to `3 0 R`.
const std::string kSpotTint = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>";

// An ICC folder with generated profiles under the names of the output profiles.
struct IccFolder {
  // Just these two profiles exist at first. Tests for missing or wrong files rely on the others
  // being absent until they write them.
  IccFolder() {
    pdf::testing::write_bytes(dir / "CoatedFOGRA39.icc", testing::cmyk_bytes());
    pdf::testing::write_bytes(dir / "sRGB_IEC61966-2-1.icc", testing::srgb_bytes());
  }
  // Must stay in place while a mapper is in use, because some source profiles are read at the
  // first request and not when the mapper is built.
  pdf::testing::TempDir dir;
};

// `limit` is the total ink limit in percent, with no limit when empty. `spots` decides whether
// Separation and DeviceN colours are converted or kept.
ColorSettings settings(const IccFolder& folder, OutputProfile profile, std::optional<std::uint32_t> limit = {},
                       bool spots = true) {
  return ColorSettings{profile, core::RenderingIntent::Relative, false, limit, spots, folder.dir.path()};
}

// A mapper over a registry that the colour spaces of `objects` (object 2 onwards) are parsed into.
struct Mapping {
  // The first entry of `objects` becomes object 2, the next object 3, and so on; references inside
  // the entries must use these numbers.
  Mapping(ColorSettings s, const std::vector<std::string>& objects = {"/DeviceGray"})
      : document(document_of(objects)),
        caches(std::make_shared<ConversionCaches>()),
        mapper(new_color_mapper(std::move(s), caches).value()) {}

  // The document and the function cache end with this call, so whatever a later conversion needs
  // has to be held by the returned space or by `caches`.
  PdfColorSpace space(std::string_view text) {
    const pdf::Document parsed = document_of({std::string(text), kSpotTint});
    FunctionCache parsed_functions;
    return parse_color_space(*caches, parsed_functions, parsed, object_of(parsed, 2)).value();
  }
  // Unlike `space`, this parses from the mapping's own document, so several spaces and their
  // functions can be set up together.
  PdfColorSpace object(std::uint32_t number) {
    return parse_color_space(*caches, functions, document, object_of(document, number)).value();
  }

  // "kept", the components, or the error's message.
  std::string color(const PdfColorSpace& space, std::vector<float> components) {
    // The result has two layers: an error, or an optional that is empty when the colour needs no
    // change. They have to be unwrapped in this order.
    auto mapped = mapper.map_color(space, components);
    if (!mapped) return mapped.error().message();
    if (!*mapped) return "kept";
    return fmt::format(
        "{}", fmt::join(**mapped | std::views::transform([](float v) { return core::text::display(v); }), " "));
  }
  std::string samples(const PdfColorSpace& space, std::string_view bytes) {
    auto mapped = mapper.map_samples(space, bytes);
    if (!mapped) return mapped.error().message();
    if (!*mapped) return "kept";
    std::string out;
    // The cast keeps bytes from 0x80 upwards positive where `char` is signed; 0xFF prints as 255,
    // not -1.
    for (char c : **mapped) out += (out.empty() ? "" : " ") + std::to_string(static_cast<std::uint8_t>(c));
    return out;
  }

  pdf::Document document;
  // Shared with the mapper, which looks up the parameters of spaces such as Lab and CalRGB here by
  // key. A space parsed into another set would not be found.
  SharedCaches caches;
  FunctionCache functions;
  // Declared after `caches` because members are initialised in declaration order and the
  // constructor hands `caches` to the mapper.
  IccColorMapper mapper;
};

TEST(ColorMapperSetUp, ChecksLimitFileProfileAndClassInThisOrder) {
  IccFolder folder;
  // Every call gets new caches, so a profile loaded for one setting cannot influence the next.
  const auto made = [&](ColorSettings s) {
    auto mapper = new_color_mapper(std::move(s), std::make_shared<ConversionCaches>());
    return mapper ? std::string(output_family_name(mapper->output_family())) : mapper.error().message();
  };
  // 400 and 0 are both accepted: the ends belong to the range.
  EXPECT_EQ(made(settings(folder, OutputProfile::CoatedFogra39, 400)), "Cmyk");
  EXPECT_EQ(made(settings(folder, OutputProfile::CoatedFogra39, 0)), "Cmyk");
  EXPECT_EQ(made(settings(folder, OutputProfile::Srgb)), "Rgb");
  // The GRACoL file does not exist yet, so getting the limit's message shows that the limit is
  // checked before any file is read.
  EXPECT_EQ(made(settings(folder, OutputProfile::Gracol2006, 401)),
            "colour mapper: total ink limit 401 % is outside 0..=400");
  EXPECT_EQ(made(settings(folder, OutputProfile::Gracol2006)),
            fmt::format("colour mapper: cannot read output profile {}: No such file or directory",
                        (folder.dir / "GRACoL2006_Coated1v2.icc").string()));
  // A FIFO in place of the profile is refused at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((folder.dir / "GRACoL2006_Coated1v2.icc").c_str(), 0600), 0);
  EXPECT_EQ(made(settings(folder, OutputProfile::Gracol2006)),
            fmt::format("colour mapper: cannot read output profile {}: not a regular file",
                        (folder.dir / "GRACoL2006_Coated1v2.icc").string()));
  // A valid RGB profile under a CMYK name opens without trouble and is refused for its class
  // alone.
  pdf::testing::write_bytes(folder.dir / "GenericCMYK.icc", testing::srgb_bytes());
  EXPECT_EQ(made(settings(folder, OutputProfile::GenericCmyk)),
            "colour mapper: output profile GenericCMYK.icc is Rgb, expected Cmyk");
  pdf::testing::write_bytes(folder.dir / "GenericRGB.icc", testing::gray_bytes());
  EXPECT_EQ(made(settings(folder, OutputProfile::GenericRgb)),
            "colour mapper: output profile GenericRGB.icc is Gray, expected Rgb");
  // An empty file passes the regular-file check and fails when lcms2 opens it.
  pdf::testing::write_bytes(folder.dir / "AdobeRGB1998.icc", "");
  EXPECT_EQ(
      made(settings(folder, OutputProfile::AdobeRgb)),
      "colour mapper: output profile AdobeRGB1998.icc does not open: lcms2: failed to open ICC profile: Requested "
      "data is empty or does not exist.");
}

TEST(ColorMapper, ColoursUnderACmykOutput) {
  IccFolder folder;
  Mapping m(settings(folder, OutputProfile::CoatedFogra39));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto rgb = m.space("/DeviceRGB");
  // The reference is computed with the converter's own value transform, as the numbers depend on
  // the generated profiles. The row therefore checks that `map_color` goes through that transform.
  const auto expected_rgb = transform_values(std::get<ProfileConverter>(**m.mapper.source_converter(rgb)).values,
                                             std::vector<float>{0.2F, 0.4F, 0.6F})
                                .value();
  struct Case {
    std::string space;
    std::vector<float> components;
    std::string expected;
  };
  // Gray g becomes black 1 - g, so 0.25 gives K 0.75. Index 1 of the table 00 40 60 80 is 0x40, or
  // 64/255 = 0.2509804, which gives K 0.7490196. NaN has no nearest end and is an error, while
  // DeviceCMYK is kept even with a component of 1.2. An index is never clamped or rounded: 1.5 and
  // 4 are both refused.
  const Case cases[] = {
      {"/DeviceGray", {0.25F}, "0 0 0 0.75"},
      {"/DeviceGray", {1.0000005F}, "0 0 0 0"},
      // A value outside the range is taken at its nearest end, as renderers draw it.
      {"/DeviceGray", {1.5F}, "0 0 0 0"},
      {"/DeviceGray", {-2}, "0 0 0 1"},
      {"/DeviceGray", {nan}, "colour mapper: DeviceGray component 0 = NaN is outside 0..=1"},
      {"/DeviceCMYK", {0.1F, 0.2F, 0.3F, 0.4F}, "kept"},
      {"/DeviceCMYK", {0.2F, 0.3F, 1.2F, 0}, "kept"},
      {"/DeviceRGB", {0.2F, 0.4F}, "colour mapper: DeviceRGB takes 3 components, got 2"},
      {"/DeviceRGB",
       {0.2F, 0.4F, 0.6F},
       fmt::format(
           "{}", fmt::join(expected_rgb | std::views::transform([](float v) { return core::text::display(v); }), " "))},
      {"/Pattern", {}, "colour mapper: patterns are handled by the walker"},
      {"[/Separation /None /DeviceCMYK 3 0 R]", {0.5F}, "kept"},
      {"[/Separation /Gold /DeviceCMYK 3 0 R]", {0.5F}, "0 0.5 0 0"},
      {"[/Indexed /DeviceGray 3 <00406080>]", {1}, "0 0 0 0.7490196"},
      {"[/Indexed /DeviceGray 3 <00406080>]", {1.5F}, "colour mapper: Indexed index 1.5 is not an integer in 0..=3"},
      {"[/Indexed /DeviceGray 3 <00406080>]", {4}, "colour mapper: Indexed index 4 is not an integer in 0..=3"},
      {"[/Indexed /DeviceGray 3 <00406080>]", {1, 2}, "colour mapper: Indexed takes 1 component, got 2"},
      {"[/Indexed /DeviceCMYK 0 <00000000>]", {0}, "kept"},
  };
  for (const Case& c : cases) {
    std::string result;
    const pdf::Document parsed = document_of({c.space, kSpotTint});
    FunctionCache functions;
    // Parsed without unwrapping, so a space that fails to parse appears as a message in its own
    // row.
    auto space = parse_color_space(*m.caches, functions, parsed, object_of(parsed, 2));
    result = space ? m.color(*space, c.components) : space.error().message();
    EXPECT_EQ(result, c.expected) << c.space;
  }
}

TEST(ColorMapper, SpotsIndexedLookupsAndTintResults) {
  IccFolder folder;
  // With spots off, the colour that the table above converts to "0 0.5 0 0" stays as it is.
  Mapping off(settings(folder, OutputProfile::CoatedFogra39, {}, false));
  EXPECT_EQ(off.color(off.space("[/Separation /Gold /DeviceCMYK 3 0 R]"), {0.5F}), "kept");

  // Three spaces, each followed by its tint transform: objects 2 and 3, 4 and 5, 6 and 7.
  Mapping m(settings(folder, OutputProfile::CoatedFogra39),
            {"[/DeviceN [/None /None] /DeviceCMYK 3 0 R]",
             stream_text("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ pop pop 0 0 0 0 }"),
             "[/Separation /Gold /DeviceCMYK 5 0 R]",
             "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 1 1 1] /N 1 >>",
             "[/Separation /Ink [/Lab << /WhitePoint [1 1 1] >>] 7 0 R]",
             "<< /FunctionType 2 /Domain [0 1] /C0 [100 0 0] /C1 [50 20 -20] /N 1 >>"});
  // An Indexed colour is its base's colour, with the base's rules.
  EXPECT_EQ(m.color(m.space("[/Indexed /DeviceRGB 1 <000000FFFFFF>]"), {1}), m.color(m.space("/DeviceRGB"), {1, 1, 1}));
  // The table holds three RGB entries, 0 to 2. Raising `hival` afterwards lets index 3 pass the
  // range check and reach the separate check for bytes missing from the table.
  PdfColorSpace short_table = m.space("[/Indexed /DeviceRGB 2 <000000FFFFFF000000>]");
  std::get<PdfColorSpace::Indexed>(short_table.value).hival = 3;
  EXPECT_EQ(m.color(short_table, {3}), "colour mapper: Indexed lookup has no entry 3 (hival 3)");
  // Every colorant None: converted when spots are converted.
  EXPECT_EQ(m.color(m.object(2), {0.5F, 0.5F}), "0 0 0 0");
  // A tint transform of four outputs over an RGB alternate (the parser refuses such a space).
  PdfColorSpace gold = m.object(4);
  // Held by reference, so that the new alternate changes `gold` itself.
  auto& separation = std::get<PdfColorSpace::Separation>(gold.value);
  separation.alternate = PdfColorSpace{PdfColorSpace::DeviceRGB{}};
  EXPECT_EQ(m.color(gold, {0.5F}),
            "colour mapper: Separation /Gold: tint transform returned 4 values for a 3-component alternate");
  // A Lab alternate: the tint results are not range-checked and go through the Lab converter.
  const std::string lab = m.color(m.object(6), {1});
  // Three spaces mean four components. The values depend on the Lab conversion, so only their
  // number is checked.
  EXPECT_EQ(std::ranges::count(lab, ' '), 3) << lab;
}

TEST(ColorMapper, InkLimitOnColoursAndSamples) {
  IccFolder folder;
  // Full ink in four channels is 400 %, so a limit of 300 scales each one by 300/400 to 0.75. As
  // bytes that is 191.25, stored as 191. The gray sample gives about 75 % ink in total, stays
  // under the limit and is not scaled.
  Mapping m(settings(folder, OutputProfile::CoatedFogra39, 300));
  const auto cmyk = m.space("/DeviceCMYK");
  EXPECT_EQ(m.color(cmyk, {1, 1, 1, 1}), "0.75 0.75 0.75 0.75");
  EXPECT_EQ(m.samples(cmyk, "\xFF\xFF\xFF\xFF"), "191 191 191 191");
  EXPECT_EQ(m.samples(m.space("/DeviceGray"), "\x40"), "0 0 0 191");
}

TEST(ColorMapper, SamplesByPath) {
  IccFolder folder;
  Mapping m(settings(folder, OutputProfile::CoatedFogra39, {}, false));
  // The length is checked before the decision to keep: three bytes are no whole CMYK pixel and
  // give an error, although whole pixels would be kept.
  EXPECT_EQ(m.samples(m.space("/DeviceCMYK"), "\x01\x02\x03"),
            "colour mapper: DeviceCMYK sample count 3 is not a multiple of 4");
  EXPECT_EQ(m.samples(m.space("/DeviceCMYK"), "\x01\x02\x03\x04"), "kept");
  // The byte counterpart of K = 1 - g: 255 - 64 = 191.
  EXPECT_EQ(m.samples(m.space("/DeviceGray"), "\x40"), "0 0 0 191");
  // No samples still count as converted, so the result is an empty string and not "kept".
  EXPECT_EQ(m.samples(m.space("/DeviceGray"), ""), "");
  // The key "tint:9" was never registered. That does not matter here, since the length error and
  // the keeping of spots both come before any tint transform is needed.
  PdfColorSpace device_n{PdfColorSpace::DeviceN{PdfColorSpace{PdfColorSpace::DeviceCMYK{}}, {"A", "B", "C"}, "tint:9"}};
  EXPECT_EQ(m.samples(device_n, "0123456789"), "colour mapper: DeviceN [A B C] sample count 10 is not a multiple of 3");
  EXPECT_EQ(m.samples(device_n, "012"), "kept");
  // A space without channels has to get the length error as well, so zero must be handled before a
  // remainder is taken.
  const PdfColorSpace no_channels{PdfColorSpace::ICCBased{0, "x"}};
  EXPECT_EQ(m.samples(no_channels, "012345"), "colour mapper: ICCBased(0) sample count 6 is not a multiple of 0");
  EXPECT_EQ(m.samples(m.space("[/Indexed /DeviceGray 0 <00>]"), "\x00"),
            "colour mapper: Indexed samples are expanded by the caller");

  const auto rgb = m.space("/DeviceRGB");
  const std::string pixels = "\x33\x80\xCC\x00\x00\x00";
  auto converted = m.mapper.map_samples(rgb, std::string_view(pixels.data(), 6)).value();
  ASSERT_TRUE(converted);
  // The reference is the converter's own pixel transform over the same bytes, so this checks which
  // path `map_samples` takes and not the colours themselves.
  const auto& pixel = std::get<ProfileConverter>(**m.mapper.source_converter(rgb)).pixels;
  EXPECT_EQ(*converted, transform_pixels(*pixel, std::string_view(pixels.data(), 6)).value());
}

TEST(ColorMapper, PerSampleConversionIsTheValuePath) {
  IccFolder folder;
  // For inputs a b c the program halves c, rolls it to the bottom and pushes 0.3, giving c/2 a b
  // 0.3. The outputs differ from each other in origin, so a mix-up of channels or bytes would
  // show.
  Mapping m(
      settings(folder, OutputProfile::CoatedFogra39),
      {"[/DeviceN [/A /B /C] /DeviceCMYK 3 0 R]",
       stream_text("/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ 0.5 mul 3 1 roll 0.3 }")});
  const PdfColorSpace space = m.object(2);
  // More distinct samples than the cache holds.
  std::string samples;
  // The three bytes spell out `i` with the lowest byte first, so no two of the 70000 samples are
  // equal; 258 becomes 02 01 00.
  for (int i = 0; i < 70000; ++i) {
    samples += static_cast<char>(i & 0xFF);
    samples += static_cast<char>((i >> 8) & 0xFF);
    samples += static_cast<char>((i >> 16) & 0xFF);
  }
  // Appends the first 100 samples again, so that some input repeats after the cache has been
  // filled.
  samples += samples.substr(0, 300);
  // The first `value()` unwraps the error layer and the second the optional, so the samples must
  // really have been converted.
  const std::string converted = m.mapper.map_samples(space, samples).value().value();
  // Three bytes go in and four come out per sample: 70100 samples give 280400 bytes.
  ASSERT_EQ(converted.size(), samples.size() / 3 * 4);
  // Checks one sample in 997 to stay fast. The step is a multiple of 3, so `at` always points to
  // the start of a sample.
  for (std::size_t at = 0; at < samples.size(); at += 3 * 997) {
    const auto value =
        m.mapper.convert_value(space, m.mapper.sample_to_value(space, samples.substr(at, 3)).value()).value();
    for (std::size_t k = 0; k < 4; ++k) {
      // Sample 997 starts at input byte 2991 and at output byte 2991 / 3 * 4 = 3988. Each output
      // byte must be the single value scaled to 255 and rounded to nearest.
      EXPECT_EQ(static_cast<std::uint8_t>(converted[at / 3 * 4 + k]), std::lround(value[k] * 255)) << at;
    }
  }
}

// The tint transforms the mapper evaluates for a page spend the budget of the page's file,
// though both files hold the same transform and the registry keeps it once.
TEST(ColorMapper, TintTransformsSpendTheBudgetOfThePagesFile) {
  IccFolder folder;
  ColorConverter converter = new_color_converter(settings(folder, OutputProfile::CoatedFogra39)).value();
  // Object 2 is the resource dictionary that the page refers to and object 3 the tint transform.
  // The program copies its input three times, so a tint t becomes t t t t.
  const pdf::Document document =
      document_of({"<< /ColorSpace << /Spot [/Separation /Gold /DeviceCMYK 3 0 R] >> >>",
                   stream_text("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", "{ dup dup dup }")});
  for (const char* file : {"a.pdf", "b.pdf"}) {
    PageForm page{"/Spot cs 1 scn 0.5 scn", *document_of({"<< /Resources 2 0 R >>"}).find({2, 0})->as_dictionary(),
                  file, {}, {}};
    // The page carries its own copy of the objects, which is where its `/Resources 2 0 R` is
    // resolved.
    for (const auto& [id, object] : document.objects()) page.objects.emplace_back(id, object);
    ASSERT_TRUE(convert_blob(converter, page)) << file;
    // Three operators come out because `cs` also sets a colour: a Separation space starts at tint
    // 1. The two `scn` follow with 1 and 0.5.
    EXPECT_EQ(page.content, "1 1 1 1 k 1 1 1 1 k 0.5 0.5 0.5 0.5 k") << file;
  }
  const std::uint64_t spent = converter.sources.at("a.pdf").functions.evaluation().spent();
  EXPECT_GT(spent, 0u);
  // Equal totals mean the second file is charged in full, even though the first has already used
  // the same transform through the shared registry.
  EXPECT_EQ(converter.sources.at("b.pdf").functions.evaluation().spent(), spent);
}

TEST(SourceConverter, SharedByKeyAndIdentityForTheOutputProfile) {
  IccFolder folder;
  const std::string output = testing::cmyk_bytes();
  // Objects 2 and 3 hold the same CalGray parameters in a different order, and object 4 has
  // another gamma. Object 5 embeds the output profile's own bytes from object 6, and object 7 is a
  // Lab space.
  Mapping m(settings(folder, OutputProfile::CoatedFogra39),
            {"[/CalGray << /WhitePoint [1 1 1] /Gamma 2 >>]", "[/CalGray << /Gamma 2 /WhitePoint [1 1 1] >>]",
             "[/CalGray << /WhitePoint [1 1 1] /Gamma 1.8 >>]", "[/ICCBased 6 0 R]", stream_text("/N 4", output),
             "[/Lab << /WhitePoint [1 1 1] /Range [-128 127 -128 127] >>]"});
  const auto first = m.mapper.source_converter(m.object(2)).value();
  // The converter is found by the parameters and not by their order in the dictionary, so both
  // spaces share one; a gamma of 1.8 gets its own.
  EXPECT_EQ(m.mapper.source_converter(m.object(3)).value(), first);
  EXPECT_NE(m.mapper.source_converter(m.object(4)).value(), first);

  const auto& cmyk = std::get<ProfileConverter>(*m.mapper.source_converter(m.space("/DeviceCMYK")).value());
  // Both transforms are empty when source and output are the same, which stands for "no change".
  // Code that uses `pixels` has to allow for this before dereferencing it.
  EXPECT_FALSE(cmyk.values.transform);
  EXPECT_FALSE(cmyk.pixels);
  const PdfColorSpace embedded = m.object(5);
  const auto& icc = std::get<ProfileConverter>(*m.mapper.source_converter(embedded).value());
  EXPECT_FALSE(icc.values.transform);
  EXPECT_FALSE(icc.pixels);
  // The bytes are unchanged but still returned as a result, whereas DeviceCMYK samples are
  // reported as "kept".
  EXPECT_EQ(m.samples(embedded, "\x01\x02\x03\x04"), "1 2 3 4");

  const PdfColorSpace lab = m.object(7);
  EXPECT_TRUE(std::holds_alternative<LabTransform>(*m.mapper.source_converter(lab).value()));
  // Bytes are spread over each component's range: 0xFF is L 100, 0x00 the lower end -128 and 0xFF
  // the upper end 127. The explicit length keeps the zero byte in the string.
  EXPECT_EQ(m.mapper.sample_to_value(lab, std::string("\xFF\x00\xFF", 3)).value(),
            (std::vector<float>{100, -128, 127}));
  EXPECT_EQ(m.mapper.sample_to_value(lab, std::string("\xFF", 1)).error().message(),
            "colour mapper: Lab sample has 1 bytes, expected 3");
  // Device components run from 0 to 1, so 0x80 is 128/255 = 0.5019608.
  EXPECT_EQ(m.mapper.sample_to_value(m.space("/DeviceRGB"), std::string("\x00\x80\xFF", 3)).value(),
            (std::vector<float>{0, 0.5019608F, 1}));

  EXPECT_EQ(m.mapper.source_converter(m.space("[/Separation /Spot /DeviceCMYK 3 0 R]")).error().message(),
            "colour mapper: Separation /Spot has no profile conversion");
  // Built by hand with a key that no parser registered, to reach the lookup failure.
  const PdfColorSpace unknown{PdfColorSpace::CalRGB{"calrgb:nothing"}};
  EXPECT_EQ(m.mapper.source_converter(unknown).error().message(),
            "colour mapper: CalRGB: parameter set calrgb:nothing is not in the space registry");
  const PdfColorSpace lost{PdfColorSpace::Lab{"lab:nothing"}};
  EXPECT_EQ(m.mapper.sample_to_value(lost, "abc").error().message(),
            "colour mapper: Lab parameters lab:nothing are not in the space registry");
}

TEST(SourceConverter, DeviceCmykUnderAnRgbOutput) {
  IccFolder folder;
  // Building the mapper succeeds without GenericCMYK.icc; the file is first needed when a
  // DeviceCMYK converter is requested.
  Mapping m(settings(folder, OutputProfile::Srgb));
  const auto cmyk = m.space("/DeviceCMYK");
  EXPECT_EQ(m.mapper.source_converter(cmyk).error().message(),
            fmt::format("colour mapper: DeviceCMYK: cannot read ICC profile {}: No such file or directory",
                        (folder.dir / "GenericCMYK.icc").string()));
  pdf::testing::write_bytes(folder.dir / "GenericCMYK.icc", testing::cmyk_bytes());
  // A failed build is not cached: the next request builds again.
  const auto& converter = std::get<ProfileConverter>(*m.mapper.source_converter(cmyk).value());
  // Under an RGB output DeviceCMYK needs real transforms, in contrast to the empty ones under a
  // CMYK output.
  EXPECT_TRUE(converter.values.transform);
  EXPECT_TRUE(converter.pixels);
  // Two spaces mean three components, so gray now comes out as RGB.
  EXPECT_EQ(std::ranges::count(m.color(m.space("/DeviceGray"), {0.5F}), ' '), 2);
}

TEST(ColorMapper, InlineImagesKnowTheDeviceSpacesOnly) {
  IccFolder folder;
  Mapping m(settings(folder, OutputProfile::CoatedFogra39));
  // One pixel of three bytes; the length is given because the data contains zero bytes.
  const InlineImage rgb{{{"W", "1"}, {"H", "1"}, {"BPC", "8"}, {"CS", "/RGB"}}, std::string("\xFF\x00\x00", 3)};
  auto converted = m.mapper.convert_inline_image(rgb);
  ASSERT_TRUE(converted) << converted.error().message();
  // The colour space entry is replaced in place, so it is still the fourth one.
  EXPECT_EQ(converted->entries[3], (std::pair<std::string, std::string>{"CS", "/CMYK"}));

  // A name such as /CS0 has a meaning only in the page's resources, which this call does not
  // receive, so it is an error and not a kept image.
  const InlineImage named{{{"W", "1"}, {"H", "1"}, {"BPC", "8"}, {"CS", "/CS0"}}, "a"};
  EXPECT_EQ(m.mapper.convert_inline_image(named).error().message(),
            "malformed: resource colour spaces are resolved by the walker");
}

}  // namespace
}  // namespace folv::color
