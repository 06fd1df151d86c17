/*
 * Checks how mark settings are read from JSON, written back and refused. The check_reads tests
 * pair an input with what must come of it: the JSON written from the value read, or a text
 * starting with "error: ". Another test carries a whole document through reading and writing, and
 * the last two call reject_spot_color and debug_text on values built in place. The expected
 * strings pin key order, float spelling and error wording, so a change to one of these shows up
 * here.
 */
#include "folv/core/marks.hpp"

#include <gtest/gtest.h>

#include "read_cases.hpp"

namespace folv::core {
namespace {

using testing::check_reads;

// The integers 3 and 0 are accepted for f64 fields and written back as 3.0 and 0.0, as the first
// MarkStyle case expects.
constexpr std::string_view kStyle =
    R"({"length_pt":3,"weight_pt":0.25,"offset_pt":0,"color":"Registration","style":"LCorner"})";

// Covers the six orientations, four edges and ten slug fields. The LCorner style and the inner
// cell modes Auto and SharedSingle are left to the tests below.
TEST(Marks, EveryVariantRoundTrips) {
  // Must already be in the writer's own form, without spaces and with 3.0 rather than 3, since it
  // is compared byte for byte. The -0.0 has to keep its sign, and the quotes inside Custom their
  // escapes.
  constexpr std::string_view text =
      R"({"cut":{"corner_marks":{"length_pt":3.0,"weight_pt":0.25,"offset_pt":0.0,"color":"Registration","style":"CrossPlus"},)"
      R"("full_sheet_lines":{"length_pt":0.0,"weight_pt":1.0,"offset_pt":0.0,"color":"CmykBlack","style":"Dashed"},)"
      R"("inner_cell_mode":"TwoParallel","manual_marks":[)"
      R"({"id":"m1","x_pt":1.0,"y_pt":2.0,"orientation":"Horizontal","length_pt":3.0,"offset_pt":4.0,"weight_pt":5.0,"color":{"Spot":"01ARZ3NDEKTSV4RRFFQ69G5FAV"}},)"
      R"({"id":"m2","x_pt":1.0,"y_pt":2.0,"orientation":"Vertical","length_pt":3.0,"offset_pt":4.0,"weight_pt":5.0,"color":"CmykBlack"},)"
      R"({"id":"m3","x_pt":1.0,"y_pt":2.0,"orientation":"CornerTopLeft","length_pt":3.0,"offset_pt":4.0,"weight_pt":5.0,"color":"CmykBlack"},)"
      R"({"id":"m4","x_pt":1.0,"y_pt":2.0,"orientation":"CornerTopRight","length_pt":3.0,"offset_pt":4.0,"weight_pt":5.0,"color":"CmykBlack"},)"
      R"({"id":"m5","x_pt":1.0,"y_pt":2.0,"orientation":"CornerBottomLeft","length_pt":3.0,"offset_pt":4.0,"weight_pt":5.0,"color":"CmykBlack"},)"
      R"({"id":"m6","x_pt":1.0,"y_pt":2.0,"orientation":"CornerBottomRight","length_pt":3.0,"offset_pt":4.0,"weight_pt":5.0,"color":"CmykBlack"}]},)"
      R"("registration":{"size_pt":10.0,"count":3,"color":"Registration"},)"
      R"("color_bars":[{"preset_id":"default-cmyk","edge":"Top","offset_pt":5.0,"both_sides":true},)"
      R"({"preset_id":"solid-swatches","edge":"Right","offset_pt":5.0,"both_sides":false},)"
      R"({"preset_id":"gray-calibration","edge":"Bottom","offset_pt":5.0,"both_sides":false}],)"
      R"("fold":{"style":{"length_pt":0.0,"weight_pt":0.5,"offset_pt":0.0,"color":"Registration","style":"Solid"},"additional_positions_pt":[600.0,-0.0]},)"
      R"("slug":{"fields":["JobName",{"DateTime":{"format":"%Y-%m-%d"}},"SheetNofN","Operator",{"Custom":"a \"b\""},)"
      R"("InkCoverage","FileName","PageNumbers","ImpositionType",{"InlineColorBar":""}],)"
      R"("edge":"Left","offset_pt":4.0,"font_size_pt":6.0,"color":"CmykBlack","multi_line":false}})";
  Json tree = parse_json(text).value();
  auto marks = read_json<MarkConfig>(tree);
  ASSERT_TRUE(marks) << marks.error().text;
  EXPECT_EQ(to_json_text(*marks), text);
  EXPECT_EQ(to_json_value(*marks), tree);
}

TEST(Marks, MarkConfig) {
  // Absent optional parts are written as null and absent manual_marks as an empty list, so no key
  // is dropped.
  constexpr std::string_view bare =
      R"({"cut":{"corner_marks":null,"full_sheet_lines":null,"inner_cell_mode":"Auto","manual_marks":[]},)"
      R"("registration":null,"color_bars":[],"fold":null,"slug":null})";
  // An object may leave out optional fields, but an array may not: four elements fail although the
  // fifth, slug, could be null. In CutMarkConfig the trailing manual_marks may be absent, so three
  // elements pass there. An error inside cut is reported under CutMarkConfig's name.
  check_reads<MarkConfig>({
      {R"({"cut":{"inner_cell_mode":"Auto"},"color_bars":[]})", bare},
      {R"([[],null,[],null,null])", "error: invalid length 0, expected struct CutMarkConfig with 4 elements"},
      {R"([[null,null,"Auto"],null,[],null,null])", bare},
      {R"([[null,null,"Auto"],null,[],null])", "error: invalid length 4, expected struct MarkConfig with 5 elements"},
      {R"({"cut":{"inner_cell_mode":"Auto"}})", "error: missing field `color_bars`"},
  });
}

TEST(Marks, CutMarks) {
  // Missing manual_marks give an empty list, but an explicit null is refused. Arrays that are too
  // short and too long fail with different messages, as with two and five elements here.
  check_reads<CutMarkConfig>({
      {R"({"inner_cell_mode":"SharedSingle"})",
       R"({"corner_marks":null,"full_sheet_lines":null,"inner_cell_mode":"SharedSingle","manual_marks":[]})"},
      {R"({"corner_marks":null})", "error: missing field `inner_cell_mode`"},
      {R"({"inner_cell_mode":"Auto","manual_marks":null})", "error: invalid type: null, expected a sequence"},
      {R"({"inner_cell_mode":"auto"})",
       "error: unknown variant `auto`, expected one of `Auto`, `SharedSingle`, `TwoParallel`"},
      {R"([null,null,"Auto"])",
       R"({"corner_marks":null,"full_sheet_lines":null,"inner_cell_mode":"Auto","manual_marks":[]})"},
      {R"([null,null])", "error: invalid length 2, expected struct CutMarkConfig with 4 elements"},
      {R"([null,null,"Auto",[],1])", "error: invalid length 5, expected fewer elements in array"},
  });
  // A bad value that is present is reported ahead of absent fields: the input with only "Cross"
  // lacks four fields, yet the error is about the variant.
  check_reads<MarkStyle>({
      {kStyle, R"({"length_pt":3.0,"weight_pt":0.25,"offset_pt":0.0,"color":"Registration","style":"LCorner"})"},
      {R"({"length_pt":3,"weight_pt":1,"offset_pt":0,"color":"Registration"})", "error: missing field `style`"},
      {R"({"length_pt":3,"weight_pt":null})", "error: invalid type: null, expected f64"},
      {R"({"style":"Cross"})",
       "error: unknown variant `Cross`, expected one of `LCorner`, `CrossPlus`, `Dashed`, `Solid`"},
      {R"([3,1,0,"Registration"])", "error: invalid length 4, expected struct MarkStyle with 5 elements"},
  });
  // The third input lacks both x_pt and color; the error names x_pt, which comes first in the
  // record.
  check_reads<ManualMark>({
      {R"({"id":7})", "error: invalid type: integer `7`, expected a string"},
      {R"({"id":"m","x_pt":1,"y_pt":2,"orientation":"Vertical","length_pt":3,"offset_pt":4,"weight_pt":5})",
       "error: missing field `color`"},
      {R"({"id":"m","y_pt":2,"orientation":"Vertical","length_pt":3,"offset_pt":4,"weight_pt":5})",
       "error: missing field `x_pt`"},
      {R"({"orientation":"CornerTop"})",
       "error: unknown variant `CornerTop`, expected one of `Horizontal`, `Vertical`, `CornerTopLeft`, `CornerTopRight`, "
       "`CornerBottomLeft`, `CornerBottomRight`"},
      {R"(["m",1,2,"Vertical",3,4,5,"CmykBlack"])",
       R"({"id":"m","x_pt":1.0,"y_pt":2.0,"orientation":"Vertical","length_pt":3.0,"offset_pt":4.0,"weight_pt":5.0,"color":"CmykBlack"})"},
  });
}

TEST(Marks, MarkColors) {
  // A color without data may be a string or a one-key map holding null, and is written as the
  // string. Identifiers are read in lower case too but written in upper case. Of the two malformed
  // ones, the first has 25 characters instead of 26, and the second has the full length but
  // contains an I.
  check_reads<MarkColor>({
      {R"("Registration")", R"("Registration")"},
      {R"({"Registration":null})", R"("Registration")"},
      {R"({"CmykBlack":0})", "error: invalid type: integer `0`, expected unit"},
      {R"("Spot")", "error: invalid type: unit variant, expected newtype variant"},
      {R"({"Spot":"01arz3ndektsv4rrffq69g5fav"})", R"({"Spot":"01ARZ3NDEKTSV4RRFFQ69G5FAV"})"},
      {R"({"Spot":5})", "error: invalid type: integer `5`, expected a string"},
      {R"({"Spot":"01ARZ3NDEKTSV4RRFFQ69G5FA"})", "error: invalid length"},
      {R"({"Spot":"0IARZ3NDEKTSV4RRFFQ69G5FAV"})", "error: invalid character"},
      {R"("Black")", "error: unknown variant `Black`, expected one of `Registration`, `CmykBlack`, `Spot`"},
      {R"({})", "error: invalid value: map, expected map with a single key"},
  });
}

TEST(Marks, FoldRegistrationColourBarsAndSlug) {
  // Expected in object form even though the inputs below give the style as an array.
  constexpr std::string_view style =
      R"("style":{"length_pt":0.0,"weight_pt":1.0,"offset_pt":0.0,"color":"CmykBlack","style":"Solid"})";
  // The positions have no default, so an empty list must be spelled out. A null among them is
  // refused, while 400 becomes 400.0.
  check_reads<FoldMarkConfig>({
      {R"({"style":[0,1,0,"CmykBlack","Solid"]})", "error: missing field `additional_positions_pt`"},
      {R"({"style":[0,1,0,"CmykBlack","Solid"],"additional_positions_pt":[]})",
       std::string("{") + std::string(style) + R"(,"additional_positions_pt":[]})"},
      {R"([[0,1,0,"CmykBlack","Solid"],[400,800.5]])",
       std::string("{") + std::string(style) + R"(,"additional_positions_pt":[400.0,800.5]})"},
      {R"([[0,1,0,"CmykBlack","Solid"],[400,null]])", "error: invalid type: null, expected f64"},
  });
  // An unsigned 8-bit count ends at 255. The integers 256 and -1 are invalid values, whereas 4.0
  // and "4" are invalid types, even though 4.0 is whole.
  check_reads<RegistrationConfig>({
      {R"({"size_pt":10,"count":3,"color":"Registration"})", R"({"size_pt":10.0,"count":3,"color":"Registration"})"},
      {R"({"size_pt":10,"count":256,"color":"Registration"})", "error: invalid value: integer `256`, expected u8"},
      {R"({"size_pt":10,"count":-1,"color":"Registration"})", "error: invalid value: integer `-1`, expected u8"},
      {R"({"size_pt":10,"count":4.0,"color":"Registration"})",
       "error: invalid type: floating point `4.0`, expected u8"},
      {R"({"size_pt":10,"count":"4","color":"Registration"})", "error: invalid type: string \"4\", expected u8"},
      {R"([10,8])", "error: invalid length 2, expected struct RegistrationConfig with 3 elements"},
  });
  // Several accepted names lead to one preset, and only the preset is kept: cmyk-step,
  // cmyk-gradient and registration-grid all come back as default-cmyk. Matching is case-sensitive,
  // so Default-cmyk and top are unknown.
  check_reads<ColorBarConfig>({
      {R"({"preset_id":"cmyk-step","edge":"Top","offset_pt":5,"both_sides":false})",
       R"({"preset_id":"default-cmyk","edge":"Top","offset_pt":5.0,"both_sides":false})"},
      {R"(["registration-grid",{"Left":null},1,true])",
       R"({"preset_id":"default-cmyk","edge":"Left","offset_pt":1.0,"both_sides":true})"},
      {R"(["cmyk-gradient","Top",1,true])",
       R"({"preset_id":"default-cmyk","edge":"Top","offset_pt":1.0,"both_sides":true})"},
      {R"(["solid-swatches-vertical","Top",1,true])",
       R"({"preset_id":"solid-swatches","edge":"Top","offset_pt":1.0,"both_sides":true})"},
      {R"(["gray-balance","Top",1,true])",
       R"({"preset_id":"gray-calibration","edge":"Top","offset_pt":1.0,"both_sides":true})"},
      {R"(["Default-cmyk","Top",1,true])",
       "error: unknown variant `Default-cmyk`, expected one of `cmyk-gradient`, `cmyk-step`, `default-cmyk`, "
       "`registration-grid`, `solid-swatches`, `solid-swatches-horizontal`, `solid-swatches-vertical`, "
       "`gray-balance`, `gray-calibration`"},
      {R"(["default-cmyk","top",1,true])",
       "error: unknown variant `top`, expected one of `Top`, `Right`, `Bottom`, `Left`"},
      {R"(["default-cmyk",{"Top":1},1,true])", "error: invalid type: integer `1`, expected unit"},
      {R"(["default-cmyk","Top",1])", "error: invalid length 3, expected struct ColorBarConfig with 4 elements"},
  });
  // DateTime needs an object with format; unknown keys in it, such as extra, are dropped, and an
  // array is refused there, unlike for the records above. A map with two keys fails because it
  // would name two variants.
  check_reads<std::vector<SlugField>>({
      {R"(["JobName",{"Custom":"x"},{"Operator":null}])", R"(["JobName",{"Custom":"x"},"Operator"])"},
      {R"([{"DateTime":{"format":"%H","extra":1}}])", R"([{"DateTime":{"format":"%H"}}])"},
      {R"(["Custom"])", "error: invalid type: unit variant, expected newtype variant"},
      {R"([{"Custom":1}])", "error: invalid type: integer `1`, expected a string"},
      {R"(["DateTime"])", "error: invalid type: unit variant, expected struct variant"},
      {R"([{"DateTime":{}}])", "error: missing field `format`"},
      {R"([{"DateTime":["%Y"]}])", "error: invalid type: sequence, expected struct variant"},
      {R"([{"JobName":null,"FileName":null}])", "error: invalid value: map, expected map with a single key"},
      {R"(["jobName"])",
       "error: unknown variant `jobName`, expected one of `JobName`, `DateTime`, `SheetNofN`, `Operator`, `Custom`, "
       "`InkCoverage`, `FileName`, `PageNumbers`, `ImpositionType`, `InlineColorBar`"},
  });
  // Five elements stop short of multi_line, which cannot be left out of the array.
  check_reads<SlugConfig>({
      {R"([[],"Bottom",1,2,"CmykBlack"])", "error: invalid length 5, expected struct SlugConfig with 6 elements"},
  });
}

TEST(Marks, SpotColoursAreFoundPerGroup) {
  // The second argument labels the group holding the color. It is handed back for a Spot, so a
  // result means refusal and nullopt means the color may stay.
  const MarkColor spot = mark_color::Spot{Ulid{}};
  EXPECT_EQ(reject_spot_color(spot, "manual mark m1"), "manual mark m1");
  EXPECT_EQ(reject_spot_color(mark_color::Registration{}, "slug"), std::nullopt);
  EXPECT_EQ(reject_spot_color(mark_color::CmykBlack{}, "slug"), std::nullopt);
}

TEST(Marks, DebugForms) {
  // Named fields are shown in braces and a single value in parentheses; a variant without data is
  // its bare name.
  EXPECT_EQ(debug_text(SlugField{slug_field::Operator{}}), "Operator");
  EXPECT_EQ(debug_text(SlugField{slug_field::DateTime{"%Y"}}), "DateTime { format: \"%Y\" }");
  EXPECT_EQ(debug_text(SlugField{slug_field::Custom{"a"}}), "Custom(\"a\")");
  EXPECT_EQ(debug_text(MarkColor{mark_color::Spot{Ulid{}}}), "Spot(00000000000000000000000000)");
  EXPECT_EQ(debug_text(ColorBarPreset::GrayCalibration), "GrayCalibration");
}

}  // namespace
}  // namespace folv::core
