// The job-model reader (job.json) and the project-file reader (manifest.json) share one
// engine: a malformed value under a key both records hold gives one message from both.
#include <gtest/gtest.h>

#include "folv/project/manifest.hpp"
#include "rich_project.hpp"

namespace folv::project {
namespace {

using core::Json;

// Puts one JSON fragment into a copy of a sound record and reads the result as T, returning the
// error text, or "ok" if the read succeeds. No expected message is "ok", so a reader that accepts
// a bad value fails its row.
template <class T>
std::string read_with(const Json& base, const Json::json_pointer& at, std::string_view fragment) {
  // Copied so that the damage done for one case does not carry over into the next.
  Json value = base;
  // The fragment must itself be valid JSON, since value() throws otherwise. The pointer should
  // name a place the record already has: on a missing object key this operator adds the key
  // instead of failing.
  value[at] = core::parse_json(fragment).value();
  auto r = core::read_json<T>(value);
  return r ? "ok" : r.error().text;
}

// One row: where to damage the record, what to put there and the exact text expected. The views
// point at string literals, so they stay valid for the whole run.
struct Case {
  std::string_view pointer;
  // JSON source text, so a string needs its own quotes inside the literal: "\"auto\"" is the
  // string auto, while "null" is the JSON null.
  std::string_view fragment;
  std::string_view message;
};

// Damages the same place in a whole job and a whole manifest, one row at a time, and expects the
// same text from both readers. A new row needs a pointer that exists in both records and a message
// that names neither outer type, or the two could not agree.
TEST(CrossReader, JobAndManifestGiveOneMessage) {
  // Some rows sit on a boundary: 256 is one more than a u8 holds, and 9223372036854775808 is one
  // more than an i64 holds. Others show what is not converted: 16.0 is refused as a u32 although
  // it is whole, and key "H" does not stand for "h". A record may also come as an array of its
  // values, so "[1,2,3]" for the margins fails on its length, 3 instead of 4, and not on its type.
  const Case cases[] = {
      {"/sheet", "null", "invalid type: null, expected struct SheetDef"},
      {"/sheet/id", "\"01ARZ3NDEKTSV4RRFFQ69G5FA\"", "invalid length"},
      {"/sheet/notes", "7", "invalid type: integer `7`, expected a string"},
      {"/orientation", "\"auto\"", "unknown variant `auto`, expected one of `Auto`, `Portrait`, `Landscape`"},
      {"/margins", "[1,2,3]", "invalid length 3, expected struct SheetMargins with 4 elements"},
      {"/gutter", "{\"H\":1,\"v\":2}", "missing field `h`"},
      {"/bleed", "[\"Symmetric\"]", "invalid length 1, expected struct BleedConfig with 4 elements"},
      {"/bleed/retain_trim_size", "null", "invalid type: null, expected a boolean"},
      {"/duplex", "[]", "invalid type: sequence, expected string or map"},
      {"/duplex", "\"Both\"", "unknown variant `Both`, expected `LongEdge` or `ShortEdge`"},
      {"/binding", "\"PerfectBound\"", "invalid type: unit variant, expected struct variant"},
      {"/binding", "{\"PerfectBound\":{\"signature_pages\":16.0}}",
       "invalid type: floating point `16.0`, expected u32"},
      {"/binding", "{\"SectionSewing\":{}}", "missing field `signature_pages`"},
      {"/binding", "{}", "invalid value: map, expected map with a single key"},
      {"/creep", "[\"Move\",1]", "invalid length 2, expected struct CreepConfig with 3 elements"},
      {"/imposition/kind", "{\"type\":\"n_up\",\"cols\":2.0}", "invalid type: floating point `2.0`, expected u32"},
      {"/imposition/kind", "[\"booklet\",4]", "invalid length 1, expected 0 elements in sequence"},
      {"/imposition/kind", "{\"type\":0}", "invalid type: integer `0`, expected variant identifier"},
      {"/imposition/kind/lanes/0", "[\"01H8XGJWBWBAQ4Z4G0AAAAAAAA\",1,2]",
       "invalid length 3, expected 2 elements in sequence"},
      {"/imposition/page_range", "null", "invalid type: null, expected a string"},
      {"/master_front/cells/0", "[3,[0,0,1,1],90,false,true,null,null]", "invalid type: null, expected a boolean"},
      {"/master_front/marks/color_bars/0/preset_id", "\"REGISTRATION-GRID\"",
       "unknown variant `REGISTRATION-GRID`, expected one of `cmyk-gradient`, `cmyk-step`, `default-cmyk`, "
       "`registration-grid`, `solid-swatches`, `solid-swatches-horizontal`, `solid-swatches-vertical`, "
       "`gray-balance`, `gray-calibration`"},
      {"/master_front/marks/registration/count", "256", "invalid value: integer `256`, expected u8"},
      {"/master_front/marks/fold/additional_positions_pt/0", "null", "invalid type: null, expected f64"},
      {"/master_front/marks/slug/color", "\"Spot\"", "invalid type: unit variant, expected newtype variant"},
      {"/master_back", "\"x\"", "invalid type: string \"x\", expected struct Master"},
      {"/back_is_derived", "\"true\"", "invalid type: string \"true\", expected a boolean"},
      {"/vdp", "{\"fields\":[]}", "missing field `counters`"},
      {"/vdp/source", "false", "invalid type: boolean `false`, expected internally tagged enum VdpSource"},
      {"/vdp/source/delimiter", "\";;\"", "invalid value: string \";;\", expected a character"},
      {"/vdp/fields/1/align", "[\"Left\",\"Top\",\"Top\"]", "invalid length 3, expected 2 elements in sequence"},
      {"/vdp/fields/1/formatter", "{\"type\":5}", "invalid value: integer `5`, expected variant index 0 <= i < 5"},
      {"/vdp/fields/1/font/weight", "70000", "invalid value: integer `70000`, expected u16"},
      {"/vdp/counters/0/start", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"/vdp/barcodes/0/symbology", "\"QR\"",
       "unknown variant `QR`, expected one of `Qr`, `Code128`, `Code39`, `Ean13`, `UpcA`, `DataMatrix`, `Pdf417`"},
      {"/vdp/placeholder_syntax", "[\"custom\",\"[[\"]",
       "invalid length 1, expected struct variant PlaceholderSyntax::Custom with 3 elements"},
      {"/target_sheets", "-1", "invalid value: integer `-1`, expected u32"},
      {"/printer_profile", "\"8ZZZZZZZZZZZZZZZZZZZZZZZZZ\"", "invalid character"},
      {"/color", "{\"mode\":\"Convert\"}", "missing field `output_profile`"},
      {"/color/output_profile", "\"coated_fogra39\"",
       "unknown variant `coated_fogra39`, expected one of `coated-fogra27`, `coated-fogra39`, `gracol-2006`, "
       "`gracol-2013`, `gracol-2013-unc`, `generic-cmyk`, `srgb`, `adobe-rgb`, `generic-rgb`"},
  };
  // Pointers address the keys of this serialized form, not C++ members. The sample records must be
  // filled in far enough for the rows: "/vdp/fields/1/align", for one, needs a second field.
  const Json job = core::to_json_value(testing::rich_job());
  const Json manifest = core::to_json_value(testing::rich_manifest());
  // EXPECT_EQ does not stop the test, so one run reports every row that differs.
  for (const auto& c : cases) {
    // The pointer text is parsed here, and one without a leading slash throws.
    const Json::json_pointer at{std::string(c.pointer)};
    // The fragment is printed along with the pointer because several rows share a pointer, as
    // those for "/binding" do.
    EXPECT_EQ(read_with<core::Job>(job, at, c.fragment), c.message) << c.pointer << " = " << c.fragment;
    // Both readers are held to the written message rather than to each other, so a change that
    // alters both in the same way still fails.
    EXPECT_EQ(read_with<Manifest>(manifest, at, c.fragment), c.message) << c.pointer << " = " << c.fragment;
  }
}

// The keys an input entry shares with the job's input.
TEST(CrossReader, InputAndInputEntryGiveOneMessage) {
  // These pointers start at a single input, not at the whole record: "/pages" is the page count of
  // that input. For "/page_sizes_pt/0", the fragment {"W":1,"h":2} leaves "w" unset, which gives
  // "missing field `w`".
  const Case cases[] = {
      {"/kind", "\"pdf\"", "unknown variant `pdf`, expected one of `Pdf`, `Png`, `Jpg`, `Svg`, `Tiff`"},
      {"/pages", "1.5", "invalid type: floating point `1.5`, expected u32"},
      {"/bleed_override", "[1]", "invalid length 1, expected struct Bleed with 4 elements"},
      {"/svg_embed", "\"vectorPreserve\"",
       "unknown variant `vectorPreserve`, expected `VectorPreserve` or `Rasterize300Dpi`"},
      {"/page_sizes_pt", "null", "invalid type: null, expected a sequence"},
      {"/page_sizes_pt/0", "{\"W\":1,\"h\":2}", "missing field `w`"},
      {"/filename", "5", "invalid type: integer `5`, expected a string"},
      {"/color_convert", "1", "invalid type: integer `1`, expected a boolean"},
  };
  // The first input stands for the type, so both sample records need at least one, with at least
  // one page size in it.
  const Json input = core::to_json_value(testing::rich_job().inputs[0]);
  const Json entry = core::to_json_value(testing::rich_manifest().inputs[0]);
  for (const auto& c : cases) {
    const Json::json_pointer at{std::string(c.pointer)};
    // The pointer alone identifies the row here, as no two rows of this table share one.
    EXPECT_EQ(read_with<core::Input>(input, at, c.fragment), c.message) << c.pointer;
    EXPECT_EQ(read_with<InputEntry>(entry, at, c.fragment), c.message) << c.pointer;
  }
}

}  // namespace
}  // namespace folv::project
