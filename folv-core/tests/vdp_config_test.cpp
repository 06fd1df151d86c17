/*
 * Pins down the JSON form of the VDP settings: which shapes are accepted, what is written back,
 * and the exact error text for refused input. Complete texts go through a read and both writers,
 * while refusals and lenient spellings are listed as input and expected result. Larger objects
 * start from a valid base text that a small patch alters, so a case shows just the part under
 * test. Structs can be given as objects or as positional arrays, and tagged variants carry their
 * tag as a key or as the first array element. The two forms treat absent and surplus values
 * differently, which many of the cases exist to show.
 */
#include "folv/core/vdp_config.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "read_cases.hpp"

namespace folv::core {
namespace {

using testing::check_reads;
using testing::read_text;

// Reads `base` with the keys of `patch` set over it and the keys of `drop` removed.
struct PatchCase {
  // Text of a JSON object. Its keys replace those of the base whole, so a patch to a nested object
  // must spell out that object completely; a rect_pt patch without "h" really does lose "h".
  std::string_view patch;
  // Removed after the patch is applied, so a key named in both places ends up absent.
  std::vector<std::string> drop;
  // Either "ok" or "error: " followed by the full message. "ok" says that reading succeeded and
  // nothing about the values read.
  std::string_view result;
};

// T cannot be deduced from the arguments, so callers name the type to read.
template <class T>
void check_patched(std::string_view base, const std::vector<PatchCase>& cases) {
  for (const auto& c : cases) {
    // The base is parsed afresh for each case, which keeps one case's patch and removals out of
    // the next.
    Json v = parse_json(base).value();
    v.update(parse_json(c.patch).value());
    for (const auto& key : c.drop) v.erase(key);
    auto r = read_json<T>(v);
    EXPECT_EQ(r ? "ok" : "error: " + r.error().text, c.result) << c.patch;
  }
}

// Texts as the writers give them: each reads back to the same bytes, and the value tree
// is the tree the text parses to.
template <class T>
void check_round_trips(const std::vector<std::string_view>& texts) {
  for (auto text : texts) {
    Json tree = parse_json(text).value();
    auto r = read_json<T>(tree);
    // Leaves this helper on failure, before the result is dereferenced. The calling test carries
    // on with its next group of texts.
    ASSERT_TRUE(r) << text << ": " << r.error().text;
    // Comparing bytes also catches changes in key order and number spelling, such as 2.0 turning
    // into 2, so the listed texts must be exactly what the writer produces.
    EXPECT_EQ(to_json_text(*r), text);
    // The text writer and the tree writer are separate calls; this ties them to the same content.
    EXPECT_EQ(to_json_value(*r), tree) << text;
  }
}

// A valid overlay binding that leaves out cell_index, so even the unpatched base relies on that
// field being optional. Its doubles are spelled as integers, which reading accepts but writing
// would not reproduce; it therefore serves as input to patch and not as expected output.
constexpr std::string_view overlay =
    R"({"kind":"overlay","name":"n","rect_pt":{"x":0,"y":0,"w":10,"h":5},)"
    R"("font":{"family":"F","size_pt":9,"weight":700,"italic":false,"color_cmyk":[0,0,0,100]},)"
    R"("rotation_deg":0,"align":["Center","Middle"],"formatter":{"type":"none"},"rotate_with_cell":false})";

TEST(VdpConfig, EveryVariantRoundTrips) {
  // The first text is the smallest complete configuration and the second fills the lists. Absent
  // optional values are written out as null instead of being left out, and the blacklist holds the
  // lowest 64-bit integer to show that it survives both directions.
  check_round_trips<VdpConfig>({
      R"({"source":null,"fields":[],"counters":[],"barcodes":[],"placeholder_syntax":{"type":"preset","preset":"AtAt"}})",
      R"({"source":{"type":"csv","stored_path":"/d/a.csv","delimiter":"\t","has_header":true},)"
      R"("fields":[{"kind":"in_pdf_marker","name":"title"},)"
      R"({"kind":"overlay","name":"counter:serial","cell_index":3,"rect_pt":{"x":1.5,"y":2.0,"w":100.0,"h":20.0},)"
      R"("font":{"family":"Roboto","size_pt":12.0,"weight":400,"italic":true,"color_cmyk":[0.0,100.0,50.5,0.0]},)"
      R"("rotation_deg":90.0,"align":["Right","Bottom"],"formatter":{"type":"number","decimals":2,"thousand_sep":"é"},)"
      R"("rotate_with_cell":true}],)"
      R"("counters":[{"name":"serial","start":-5,"step":2,"leading_zeros":4,"prefix":"N","suffix":"","blacklist":[12,-9223372036854775808],"cut_stack_aware":true}],)"
      R"("barcodes":[{"name":"b","symbology":"Pdf417","data_source_field":"sku","cell_index":null,)"
      R"("rect_pt":{"x":0.0,"y":0.0,"w":20.0,"h":20.0},"quiet_zone_pt":2.5,"error_correction":"H","rotation_deg":-90.0}],)"
      R"("placeholder_syntax":{"type":"custom","left":"«","right":"»","capture_regex":null}})",
  });
  // Wrapping the variants in a vector lets one text cover several of them. The header_row of
  // 4294967295 is the largest value a u32 holds.
  check_round_trips<std::vector<VdpSource>>({
      R"([{"type":"tsv","stored_path":"","has_header":false},{"type":"xlsx","stored_path":"w.xlsx","sheet":"S 1","header_row":4294967295},)"
      R"({"type":"json","stored_path":"r.json"},{"type":"sqlite","stored_path":"d.db","query":"SELECT 1"}])",
  });
  check_round_trips<std::vector<Formatter>>({
      R"([{"type":"none"},{"type":"number","decimals":0,"thousand_sep":null},)"
      R"({"type":"date","input_format":"%Y-%m-%d","output_format":"%d/%m/%Y"},{"type":"pad_zero","width":255},)"
      R"({"type":"prefix_suffix","prefix":"","suffix":"x"}])",
  });
  check_round_trips<std::vector<BarcodeSymbology>>(
      {R"(["Qr","Code128","Code39","Ean13","UpcA","DataMatrix","Pdf417"])"});
  // An empty capture_regex must stay an empty string here, distinct from the null that the custom
  // syntax carries in the configuration above.
  check_round_trips<std::vector<PlaceholderSyntax>>({
      R"([{"type":"preset","preset":"DoubleBrace"},{"type":"preset","preset":"DollarBrace"},)"
      R"({"type":"preset","preset":"AngleAngle"},{"type":"custom","left":"[[","right":"]]","capture_regex":""}])",
  });
  // Equality of trees may not tell a signed 2 from an unsigned 2, so the stored kind of number is
  // asked for directly.
  Json tree = to_json_value(Formatter{formatter::Number{2, U','}});
  EXPECT_TRUE(tree["decimals"].is_number_unsigned());
}

TEST(VdpConfig, Settings) {
  constexpr std::string_view empty =
      R"({"source":null,"fields":[],"counters":[],"barcodes":[],"placeholder_syntax":{"type":"preset","preset":"AtAt"}})";
  // A missing source reads as null and unknown keys are ignored, but the array form needs all five
  // slots: four are too few and six too many, each with its own message. When both fields and
  // counters are missing, fields is named, so absent fields are reported in declaration order
  // rather than alphabetically.
  check_reads<VdpConfig>({
      {R"({"fields":[],"counters":[],"barcodes":[],"placeholder_syntax":{"type":"preset","preset":"AtAt"}})", empty},
      {R"({"source":null,"fields":[],"counters":[],"barcodes":[],"placeholder_syntax":["preset","AtAt"],"extra":{"x":1}})",
       empty},
      {R"([null,[],[],[],{"type":"preset","preset":"AtAt"}])", empty},
      {R"([null,[],[],[]])", "error: invalid length 4, expected struct VdpConfig with 5 elements"},
      {R"([null,[],[],[],{"type":"preset","preset":"AtAt"},1])",
       "error: invalid length 6, expected fewer elements in array"},
      {R"({"barcodes":[],"placeholder_syntax":{"type":"preset","preset":"AtAt"}})", "error: missing field `fields`"},
      {R"({"fields":[],"counters":[],"barcodes":[]})", "error: missing field `placeholder_syntax`"},
      {"true", "error: invalid type: boolean `true`, expected struct VdpConfig"},
      {"0", "error: invalid type: integer `0`, expected struct VdpConfig"},
      {R"("s")", "error: invalid type: string \"s\", expected struct VdpConfig"},
  });
  // null is taken by the optional itself; the struct reader would refuse it as a wrong type.
  EXPECT_EQ(read_text<std::optional<VdpConfig>>("null"), "null");
}

TEST(VdpConfig, Sources) {
  // In the array form the tag is taken off before counting, so ["xlsx","p","s"] is reported as
  // length 2 against 3 expected. Keys of other variants are skipped without checking their type,
  // as the numeric delimiter on a json source shows. A delimiter is one code point, whatever its
  // length in bytes: "𝄞" passes, while "" and ", " do not.
  check_reads<VdpSource>({
      {R"({"type":"json","stored_path":"a","delimiter":5})", R"({"type":"json","stored_path":"a"})"},
      {R"(["json","p"])", R"({"type":"json","stored_path":"p"})"},
      {R"(["xlsx","p","s",3])", R"({"type":"xlsx","stored_path":"p","sheet":"s","header_row":3})"},
      {R"({"type":"csv","stored_path":"a","delimiter":"𝄞","has_header":true})",
       R"({"type":"csv","stored_path":"a","delimiter":"𝄞","has_header":true})"},
      {R"({"type":"CSV"})", "error: unknown variant `CSV`, expected one of `csv`, `tsv`, `xlsx`, `json`, `sqlite`"},
      {R"({"stored_path":"a"})", "error: missing field `type`"},
      {R"([])", "error: missing field `type`"},
      {R"({"type":1})", "error: invalid type: integer `1`, expected variant identifier"},
      {R"("csv")", "error: invalid type: string \"csv\", expected internally tagged enum VdpSource"},
      {R"({"type":"csv","stored_path":"a","has_header":true})", "error: missing field `delimiter`"},
      {R"({"type":"csv"})", "error: missing field `stored_path`"},
      // The first bad key in byte order is reported.
      {R"({"type":"csv","stored_path":1,"delimiter":"","has_header":true})",
       "error: invalid value: string \"\", expected a character"},
      {R"({"type":"csv","stored_path":"a","delimiter":", ","has_header":true})",
       "error: invalid value: string \", \", expected a character"},
      {R"({"type":"csv","stored_path":"a","delimiter":44,"has_header":true})",
       "error: invalid type: integer `44`, expected a character"},
      {R"({"type":"tsv","stored_path":"a","has_header":"true"})",
       "error: invalid type: string \"true\", expected a boolean"},
      {R"({"type":"tsv","stored_path":"a","has_header":null})", "error: invalid type: null, expected a boolean"},
      {R"(["xlsx","p","s",-1])", "error: invalid value: integer `-1`, expected u32"},
      {R"(["xlsx","p","s",4294967296])", "error: invalid value: integer `4294967296`, expected u32"},
      {R"(["xlsx","p","s",2.0])", "error: invalid type: floating point `2.0`, expected u32"},
      {R"(["xlsx","p","s"])", "error: invalid length 2, expected struct variant VdpSource::Xlsx with 3 elements"},
      {R"(["json"])", "error: invalid length 0, expected struct variant VdpSource::Json with 1 element"},
      {R"(["tsv","p",true,1])", "error: invalid length 3, expected 2 elements in sequence"},
  });
}

TEST(VdpConfig, PlaceholderSyntax) {
  // The tag may come after the other keys. A missing capture_regex becomes null in an object, yet
  // the array form must include it even when it is null. Numeric tags are refused here, unlike
  // those of Formatter.
  check_reads<PlaceholderSyntax>({
      {R"({"preset":"DoubleBrace","type":"preset"})", R"({"type":"preset","preset":"DoubleBrace"})"},
      {R"({"type":"preset","preset":{"AtAt":null}})", R"({"type":"preset","preset":"AtAt"})"},
      {R"({"type":"preset","preset":"doubleBrace"})",
       "error: unknown variant `doubleBrace`, expected one of `AtAt`, `DoubleBrace`, `DollarBrace`, `AngleAngle`"},
      {R"({"type":"custom","left":"[[","right":"]]"})",
       R"({"type":"custom","left":"[[","right":"]]","capture_regex":null})"},
      {R"(["custom","%","%",null])", R"({"type":"custom","left":"%","right":"%","capture_regex":null})"},
      {R"(["custom","%","%"])",
       "error: invalid length 2, expected struct variant PlaceholderSyntax::Custom with 3 elements"},
      {R"(["preset"])", "error: invalid length 0, expected struct variant PlaceholderSyntax::Preset with 1 element"},
      {R"({"type":"Preset","preset":"AtAt"})", "error: unknown variant `Preset`, expected `preset` or `custom`"},
      {R"({"type":0})", "error: invalid type: integer `0`, expected variant identifier"},
      {"null", "error: invalid type: null, expected internally tagged enum PlaceholderSyntax"},
  });
}

TEST(VdpConfig, Formatters) {
  // Positions count from zero in the order the error lists the variants: 3 selects pad_zero and 4
  // prefix_suffix, while 5 is past the end. Reordering the variants would change what numeric tags
  // mean. A negative or floating-point tag is a type error instead. For "none", a surplus key in
  // an object is ignored but a surplus array element is refused.
  check_reads<Formatter>({
      {R"({"type":"number","decimals":2})", R"({"type":"number","decimals":2,"thousand_sep":null})"},
      {R"({"decimals":2,"thousand_sep":",","type":"number"})", R"({"type":"number","decimals":2,"thousand_sep":","})"},
      {R"({"type":"number","decimals":2.0})", "error: invalid type: floating point `2.0`, expected u8"},
      {R"({"type":"number","decimals":256})", "error: invalid value: integer `256`, expected u8"},
      {R"({"type":"number","decimals":2,"thousand_sep":",,"})",
       "error: invalid value: string \",,\", expected a character"},
      {R"({"type":"number","decimals":2,"thousand_sep":true})",
       "error: invalid type: boolean `true`, expected a character"},
      {R"({"type":"date","input_format":"%Y-%m-%d"})", "error: missing field `output_format`"},
      {R"({"type":"none","width":3})", R"({"type":"none"})"},
      {R"(["pad_zero",6])", R"({"type":"pad_zero","width":6})"},
      {R"(["number",2])", "error: invalid length 1, expected struct variant Formatter::Number with 2 elements"},
      {R"(["none",1])", "error: invalid length 1, expected 0 elements in sequence"},
      {R"("none")", "error: invalid type: string \"none\", expected internally tagged enum Formatter"},
      // The tag may be the variant's position.
      {R"({"width":6,"type":3})", R"({"type":"pad_zero","width":6})"},
      {R"([4,"a","b"])", R"({"type":"prefix_suffix","prefix":"a","suffix":"b"})"},
      {R"({"type":5})", "error: invalid value: integer `5`, expected variant index 0 <= i < 5"},
      {R"({"type":-1})", "error: invalid type: integer `-1`, expected variant identifier"},
      {R"([1.0,2,null])", "error: invalid type: floating point `1.0`, expected variant identifier"},
      {R"({"type":"Number"})",
       "error: unknown variant `Number`, expected one of `none`, `number`, `date`, `pad_zero`, `prefix_suffix`"},
  });
}

TEST(VdpConfig, FieldBindings) {
  // The tag key is "kind" here, and its position is not accepted as a number. The overlay array
  // has seven values after its tag, the last being the formatter, so rotate_with_cell is the one
  // lacking.
  check_reads<FieldBinding>({
      {R"(["in_pdf_marker","title"])", R"({"kind":"in_pdf_marker","name":"title"})"},
      {R"({"name":"t","rect_pt":[1,2,3,4],"kind":"in_pdf_marker"})", R"({"kind":"in_pdf_marker","name":"t"})"},
      {R"(["overlay","n",null,[0,0,1,1],["F",9,400,false,[0,0,0,0]],0,["Left","Top"],["none"]])",
       "error: invalid length 7, expected struct variant FieldBinding::Overlay with 8 elements"},
      {R"({"kind":"Overlay"})", "error: unknown variant `Overlay`, expected `in_pdf_marker` or `overlay`"},
      {R"({"kind":0,"name":"t"})", "error: invalid type: integer `0`, expected variant identifier"},
      {R"("overlay")", "error: invalid type: string \"overlay\", expected internally tagged enum FieldBinding"},
  });
  // The align pair is positional, horizontal first, so ["Top","Left"] fails on "Top". Its members
  // may be a name or a one-key object holding null, but not a number. Too few and too many
  // elements give different messages. A color component of 150 is accepted, so reading imposes no
  // upper limit of 100. In the last case, [2] picks the date formatter by position and then finds
  // none of its two fields.
  check_patched<FieldBinding>(
      overlay,
      {
          {"{}", {"cell_index"}, "ok"},
          {R"({"cell_index":null})", {}, "ok"},
          {R"({"cell_index":1.5})", {}, "error: invalid type: floating point `1.5`, expected u32"},
          {"{}", {"rotation_deg"}, "error: missing field `rotation_deg`"},
          {R"({"rotation_deg":null})", {}, "error: invalid type: null, expected f64"},
          {R"({"align":[{"Right":null},{"Bottom":null}]})", {}, "ok"},
          {R"({"align":["center","middle"]})",
           {},
           "error: unknown variant `center`, expected one of `Left`, `Center`, `Right`"},
          {R"({"align":["Top","Left"]})",
           {},
           "error: unknown variant `Top`, expected one of `Left`, `Center`, `Right`"},
          {R"({"align":["Center"]})", {}, "error: invalid length 1, expected a tuple of size 2"},
          {R"({"align":[]})", {}, "error: invalid length 0, expected a tuple of size 2"},
          {R"({"align":["Left","Top","Left"]})", {}, "error: invalid length 3, expected 2 elements in sequence"},
          {R"({"align":{"h":"Left","v":"Top"}})", {}, "error: invalid type: map, expected a tuple of size 2"},
          {R"({"align":[{"Left":0},"Top"]})", {}, "error: invalid type: integer `0`, expected unit"},
          {R"({"align":[{},"Top"]})", {}, "error: invalid value: map, expected map with a single key"},
          {R"({"align":[1,"Top"]})", {}, "error: invalid type: integer `1`, expected string or map"},
          {R"({"font":["F",9,700,false,[0,0,0,150]]})", {}, "ok"},
          {R"({"font":["F",9,700,false,[0,0,0,0],1]})", {}, "error: invalid length 6, expected 5 elements in sequence"},
          {R"({"font":{"family":"F","size_pt":9,"weight":700.5,"italic":false,"color_cmyk":[0,0,0,0]}})",
           {},
           "error: invalid type: floating point `700.5`, expected u16"},
          {R"({"font":{"family":"F","size_pt":9,"weight":70000,"italic":false,"color_cmyk":[0,0,0,0]}})",
           {},
           "error: invalid value: integer `70000`, expected u16"},
          {R"({"font":{"family":"F","size_pt":9,"weight":-1,"italic":false,"color_cmyk":[0,0,0,0]}})",
           {},
           "error: invalid value: integer `-1`, expected u16"},
          {R"({"font":{"family":"F","size_pt":9,"weight":1,"italic":false,"color_cmyk":[0,0,0]}})",
           {},
           "error: invalid length 3, expected an array of length 4"},
          {R"({"font":{"family":"F","size_pt":9,"weight":1,"italic":false,"color_cmyk":[0,0,0,0,0]}})",
           {},
           "error: invalid length 5, expected 4 elements in sequence"},
          {R"({"font":{"family":"F","size_pt":9,"weight":1,"italic":false,"color_cmyk":[0,0,null,0]}})",
           {},
           "error: invalid type: null, expected f64"},
          // The elements are read before the length is: a short array's bad element shows.
          {R"({"font":{"family":"F","size_pt":9,"weight":1,"italic":false,"color_cmyk":[0,"x",0]}})",
           {},
           "error: invalid type: string \"x\", expected f64"},
          {R"({"font":{"family":"F","size_pt":9,"weight":1,"italic":false,"color_cmyk":{}}})",
           {},
           "error: invalid type: map, expected an array of length 4"},
          {R"({"rect_pt":[0,0,1,1,1]})", {}, "error: invalid length 5, expected 4 elements in sequence"},
          {R"({"rect_pt":{"x":0,"y":0,"w":1}})", {}, "error: missing field `h`"},
          {R"({"formatter":"none"})",
           {},
           "error: invalid type: string \"none\", expected internally tagged enum Formatter"},
          {R"({"formatter":[2]})",
           {},
           "error: invalid length 0, expected struct variant Formatter::Date with 2 elements"},
      });
}

TEST(VdpConfig, CountersAndBarcodes) {
  // Spelled exactly as the writer would give it, because it is also the expected output of the
  // array case further down.
  constexpr std::string_view counter =
      R"({"name":"c","start":1,"step":1,"leading_zeros":4,"prefix":"","suffix":"","blacklist":[-3],"cut_stack_aware":false})";
  // Integer fields refuse floating-point numbers even when whole, so 2.0 is a type error for
  // start. An integer of the wrong size is a value error: 9223372036854775808 is one more than an
  // i64 can hold, while -9223372036854775808 is its lowest value and passes. For a u8, both 256
  // and -1 fall outside.
  check_patched<Counter>(
      counter,
      {
          {"{}", {"cut_stack_aware"}, "error: missing field `cut_stack_aware`"},
          {"{}", {"name", "step"}, "error: missing field `name`"},
          {R"({"start":1.5})", {}, "error: invalid type: floating point `1.5`, expected i64"},
          {R"({"start":2.0})", {}, "error: invalid type: floating point `2.0`, expected i64"},
          {R"({"start":9223372036854775808})", {}, "error: invalid value: integer `9223372036854775808`, expected i64"},
          {R"({"step":-9223372036854775808})", {}, "ok"},
          {R"({"leading_zeros":256})", {}, "error: invalid value: integer `256`, expected u8"},
          {R"({"leading_zeros":-1})", {}, "error: invalid value: integer `-1`, expected u8"},
          {R"({"leading_zeros":4.0})", {}, "error: invalid type: floating point `4.0`, expected u8"},
          {R"({"blacklist":[1,0.5]})", {}, "error: invalid type: floating point `0.5`, expected i64"},
          {R"({"prefix":null})", {}, "error: invalid type: null, expected a string"},
      });
  // Every slot is required in the array form; dropping the final boolean leaves seven values and
  // is refused by length rather than by field name.
  check_reads<Counter>({
      {R"(["c",1,1,4,"","",[-3],false])", counter},
      {R"(["c",1,1,4,"","",[-3]])", "error: invalid length 7, expected struct Counter with 8 elements"},
  });

  // Leaves out cell_index, error_correction and rotation_deg, so the cases below also show that an
  // object may omit these three.
  constexpr std::string_view barcode =
      R"({"name":"b","symbology":"Qr","data_source_field":"sku","rect_pt":{"x":0,"y":0,"w":20,"h":20},"quiet_zone_pt":2})";
  // Rotation must be a multiple of 90 but need not stay below a full turn: 450 is five times 90
  // and passes. A number that is no multiple, such as 45 or 90.5, is a value error; a string or
  // null is a type error, with the same expectation in the message.
  check_patched<BarcodeField>(
      barcode,
      {
          {"{}", {"quiet_zone_pt"}, "error: missing field `quiet_zone_pt`"},
          {"{}", {"name", "rect_pt"}, "error: missing field `name`"},
          {R"({"quiet_zone_pt":2.5})", {}, "ok"},
          {R"({"quiet_zone_pt":null})", {}, "error: invalid type: null, expected f64"},
          {R"({"symbology":"qr"})",
           {},
           "error: unknown variant `qr`, expected one of `Qr`, `Code128`, `Code39`, `Ean13`, `UpcA`, `DataMatrix`, `Pdf417`"},
          {R"({"symbology":{"Pdf417":null}})", {}, "ok"},
          {R"({"cell_index":-1})", {}, "error: invalid value: integer `-1`, expected u32"},
          {R"({"rotation_deg":450})", {}, "ok"},
          {R"({"rotation_deg":45})", {}, "error: invalid value: integer `45`, expected a multiple of 90"},
          {R"({"rotation_deg":90.5})", {}, "error: invalid value: floating point `90.5`, expected a multiple of 90"},
          {R"({"rotation_deg":"90"})", {}, "error: invalid type: string \"90\", expected a multiple of 90"},
          {R"({"rotation_deg":null})", {}, "error: invalid type: null, expected a multiple of 90"},
      });
  // Omitted values come back as null, null and 0.0. In the array form rotation_deg alone may be
  // left off: seven elements are enough and give 0.0, but six are refused because error_correction
  // then has no slot, even though an object may omit it. The message still asks for 8 elements.
  check_reads<BarcodeField>({
      {R"({"name":"b","symbology":"Qr","data_source_field":"sku","rect_pt":[0,0,20,20],"quiet_zone_pt":2})",
       R"({"name":"b","symbology":"Qr","data_source_field":"sku","cell_index":null,"rect_pt":{"x":0.0,"y":0.0,"w":20.0,"h":20.0},"quiet_zone_pt":2.0,"error_correction":null,"rotation_deg":0.0})"},
      {R"(["b","Qr","sku",null,[0,0,20,20],2,null])",
       R"({"name":"b","symbology":"Qr","data_source_field":"sku","cell_index":null,"rect_pt":{"x":0.0,"y":0.0,"w":20.0,"h":20.0},"quiet_zone_pt":2.0,"error_correction":null,"rotation_deg":0.0})"},
      {R"(["b","Qr","sku",null,[0,0,20,20],2,null,270])",
       R"({"name":"b","symbology":"Qr","data_source_field":"sku","cell_index":null,"rect_pt":{"x":0.0,"y":0.0,"w":20.0,"h":20.0},"quiet_zone_pt":2.0,"error_correction":null,"rotation_deg":270.0})"},
      {R"(["b","Qr","sku",null,[0,0,20,20],2])",
       "error: invalid length 6, expected struct BarcodeField with 8 elements"},
  });
}

// JSON has no spelling for NaN or infinity, so writing such a value succeeds but loses it, and the
// text is then refused on reading because these doubles do not accept null.
TEST(VdpConfig, NonFiniteNumbersAreWrittenAsNullAndDoNotReadBack) {
  field_binding::Overlay o;
  o.font.size_pt = std::numeric_limits<double>::quiet_NaN();
  o.rect_pt.w = std::numeric_limits<double>::infinity();
  VdpConfig config;
  config.fields.push_back(o);
  const std::string text = to_json_text(config);
  EXPECT_NE(text.find(R"("w":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("size_pt":null)"), std::string::npos);
  // Both nulls would raise this same message, so the check does not depend on whether the
  // rectangle or the font is read first.
  EXPECT_EQ(read_text<VdpConfig>(text), "error: invalid type: null, expected f64");
}

// Unit variants read from the buffered content of a tagged variant also take a one-key
// object holding an empty object.
TEST(VdpConfig, UnitVariantsInBufferedContentTakeAnEmptyObject) {
  // The empty object stands where null or a plain name could. Other contents are still refused, as
  // the {"Left":0} case among the field bindings shows.
  EXPECT_EQ(read_text<PlaceholderSyntax>(R"({"type":"preset","preset":{"AtAt":{}}})"),
            R"({"type":"preset","preset":"AtAt"})");
  // Here the buffered content belongs to the overlay variant, and both members of the align pair
  // take the empty object.
  check_patched<FieldBinding>(overlay, {{R"({"align":[{"Left":{}},{"Top":{}}]})", {}, "ok"}});
}

TEST(VdpConfig, DebugForms) {
  Formatter f = formatter::Number{2, U'\''};
  // The separator is a single quote so that escaping shows: the C++ literal stands for a backslash
  // and a quote between quotes. A present optional is wrapped in Some.
  EXPECT_EQ(debug_text(f), "Number { decimals: 2, thousand_sep: Some('\\'') }");
  // Align prints as a bare pair without its type name or field names, matching its two-element
  // array form in JSON.
  EXPECT_EQ(debug_text(Align{HorizontalAlign::Center, VerticalAlign::Bottom}), "(Center, Bottom)");
}

}  // namespace
}  // namespace folv::core
