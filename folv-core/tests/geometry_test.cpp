#include "folv/core/geometry.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "read_cases.hpp"

namespace folv::core {
namespace {

using testing::check_reads;
using testing::read_text;

constexpr std::string_view kMargins = R"({"top":0.0,"right":0.0,"bottom":0.0,"left":0.0})";

TEST(Geometry, SheetDefObjectAndArrayForms) {
  const std::string a3 =
      R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","library":"IsoA","name":"A3","width_pt":841.8897637795277,)"
      R"("height_pt":1190.5511811023623,"printable_margins_pt":{"top":0.0,"right":0.0,"bottom":0.0,"left":0.0},)"
      R"("notes":null})";
  check_reads<SheetDef>({
      {R"({"id":"01arz3ndektsv4rrffq69g5fav","library":"IsoA","name":"A3","width_pt":841.8897637795277,)"
       R"("height_pt":1190.5511811023623,"printable_margins_pt":{"top":0,"right":0,"bottom":0,"left":0}})",
       a3},
      {R"(["01ARZ3NDEKTSV4RRFFQ69G5FAV","IsoA","A3",841.8897637795277,1190.5511811023623,[0,0,0,0],null])", a3},
      {R"(["01ARZ3NDEKTSV4RRFFQ69G5FAV","Custom","x",1,2,[0,0,0,0],"n"])",
       R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","library":"Custom","name":"x","width_pt":1.0,"height_pt":2.0,)"
       R"("printable_margins_pt":{"top":0.0,"right":0.0,"bottom":0.0,"left":0.0},"notes":"n"})"},
      {R"(["01ARZ3NDEKTSV4RRFFQ69G5FAV","IsoA","A3",1,2,[0,0,0,0]])",
       "error: invalid length 6, expected struct SheetDef with 7 elements"},
      {R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","library":"isoA"})",
       "error: unknown variant `isoA`, expected one of `IsoA`, `IsoBC`, `Sra`, `Us`, `Envelope`, `Custom`"},
      {R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FA","library":"IsoA"})", "error: invalid length"},
      {R"({"library":"IsoA"})", "error: missing field `id`"},
      {"[]", "error: invalid length 0, expected struct SheetDef with 7 elements"},
  });
}

TEST(Geometry, Orientation) {
  check_reads<Orientation>({
      {R"("Landscape")", R"("Landscape")"},
      {R"({"Portrait":null})", R"("Portrait")"},
      {R"({"Portrait":1})", "error: invalid type: integer `1`, expected unit"},
      {R"("portrait")", "error: unknown variant `portrait`, expected one of `Auto`, `Portrait`, `Landscape`"},
  });
}

TEST(Geometry, MarginsAndBleedShareOneFormButNameThemselves) {
  check_reads<SheetMargins>({
      {R"({"top":0,"right":0,"bottom":0,"left":0})", kMargins},
      {"[1,2,3,4]", R"({"top":1.0,"right":2.0,"bottom":3.0,"left":4.0})"},
      {"[1,2,3]", "error: invalid length 3, expected struct SheetMargins with 4 elements"},
      {"[1,2,3,4,5]", "error: invalid length 5, expected fewer elements in array"},
      {"true", "error: invalid type: boolean `true`, expected struct SheetMargins"},
  });
  check_reads<Bleed>({
      {R"({"top":0,"right":0,"bottom":0,"left":0})", kMargins},
      {"[1,2,3]", "error: invalid length 3, expected struct Bleed with 4 elements"},
      {"true", "error: invalid type: boolean `true`, expected struct Bleed"},
  });
  check_reads<Gutter>({{"[1]", "error: invalid length 1, expected struct Gutter with 2 elements"},
                       {R"({"v":1})", "error: missing field `h`"}});
  check_reads<Size>({{"[1]", "error: invalid length 1, expected struct Size with 2 elements"}});
  check_reads<Rect>({{R"({"x":1,"y":2,"w":3,"h":4.5})", R"({"x":1.0,"y":2.0,"w":3.0,"h":4.5})"},
                     {"[1,2,3]", "error: invalid length 3, expected struct Rect with 4 elements"},
                     {"[1,2,3,4,5]", "error: invalid length 5, expected fewer elements in array"}});
}

// A quarter turn is read as written and counted in quarter turns however it is written.
TEST(Geometry, QuarterTurns) {
  check_reads<QuarterTurn>({{"-90", "-90.0"}, {"450.0", "450.0"}, {"0", "0.0"}});
  for (const auto& [degrees, quarters] : std::vector<std::pair<double, std::uint32_t>>{
           {0, 0}, {-0.0, 0}, {90, 1}, {180, 2}, {-90, 3}, {450, 1}, {-720, 0}})
    EXPECT_EQ(QuarterTurn{degrees}.quarters(), quarters) << degrees;
}

TEST(Geometry, NonFiniteLengthIsWrittenAsNullAndRefusedOnReadBack) {
  Rect rect{.x = std::numeric_limits<double>::infinity(), .y = 1, .w = 2, .h = 3};
  EXPECT_EQ(to_json_text(rect), R"({"x":null,"y":1.0,"w":2.0,"h":3.0})");
  EXPECT_EQ(read_text<Rect>(to_json_text(rect)), "error: invalid type: null, expected f64");
}

}  // namespace
}  // namespace folv::core
