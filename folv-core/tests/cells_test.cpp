/*
 * Pins down how single cells and a whole master, which joins a list of cells with its marks, are
 * read from JSON and written back. Rows pair an input with its written form or with the exact
 * error text. Helpers build the long expected strings, so the rows can show that short, positional
 * and fully spelled inputs arrive at the same output.
 */
#include "folv/core/cells.hpp"

#include <gtest/gtest.h>

#include "read_cases.hpp"

namespace folv::core {
namespace {

using testing::check_reads;

// The written form of the rectangle [0,0,10,20], with its integers turned into floats.
constexpr std::string_view kRect = R"({"x":0.0,"y":0.0,"w":10.0,"h":20.0})";

// Supplies the five leading fields with fixed values, the comma after them and the closing brace,
// so `rest` must begin with a field name and carry no outer braces. Rows that expect this text
// must use index 3, rotation 90 and the same mirror flags.
std::string cell(std::string_view rest) {
  return R"({"index":3,"rect_pt":)" + std::string(kRect) + R"(,"rotation_deg":90.0,"mirror_h":false,"mirror_v":true,)" +
         std::string(rest) + "}";
}

TEST(Cells, CellDefForms) {
  // What the six trailing fields become when an input leaves them out.
  const std::string bare =
      cell(R"("source":null,"is_manual_override":false,"hidden":false,"rect_override_pt":null,"fit_mode":null,)"
           R"("content_scale_pct":null)");
  // Here every trailing field differs from its value in `bare`, so a field that was dropped or
  // swapped would show.
  const std::string full = cell(
      R"("source":{"input_id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","page_index":0},"is_manual_override":true,"hidden":true,)"
      R"("rect_override_pt":{"x":1.0,"y":2.0,"w":3.0,"h":4.0},"fit_mode":"Fill","content_scale_pct":50.0)");
  // Five to eleven array elements are accepted; four and twelve fail. Unknown keys such as `extra`
  // are ignored. Null is fine for the source, fit mode, override rectangle and scale, but not for
  // `hidden`. Whole numbers are accepted where floats are expected, while 3.0 is refused as an
  // index. The row with only a string index shows that a wrong type is reported before the missing
  // fields.
  check_reads<CellDef>({
      {R"({"index":3,"rect_pt":[0,0,10,20],"rotation_deg":90,"mirror_h":false,"mirror_v":true})", bare},
      {R"([3,[0,0,10,20],90,false,true])", bare},
      {R"({"index":3,"rect_pt":[0,0,10,20],"rotation_deg":90,"mirror_h":false,"mirror_v":true,"source":null,)"
       R"("fit_mode":null,"rect_override_pt":null,"content_scale_pct":null,"extra":[]})",
       bare},
      {R"([3,[0,0,10,20],90,false,true,["01arz3ndektsv4rrffq69g5fav",0],true,true,[1,2,3,4],{"Fill":null},50])", full},
      {R"([3,[0,0,10,20],90,false,true,null,false,false,null,null,null,null])",
       "error: invalid length 12, expected fewer elements in array"},
      {R"([3,[0,0,10,20],90,false])", "error: invalid length 4, expected struct CellDef with 11 elements"},
      {R"({"index":3,"rect_pt":[0,0,10,20],"rotation_deg":90,"mirror_h":false})", "error: missing field `mirror_v`"},
      {R"({"index":3,"rect_pt":[0,0,10,20],"rotation_deg":90,"mirror_h":false,"mirror_v":true,"hidden":null})",
       "error: invalid type: null, expected a boolean"},
      {R"({"index":3,"rect_pt":[0,0,10,20],"rotation_deg":null,"mirror_h":false,"mirror_v":true})",
       "error: invalid type: null, expected f64"},
      {R"({"index":3.0,"rect_pt":[0,0,10,20],"rotation_deg":90,"mirror_h":false,"mirror_v":true})",
       "error: invalid type: floating point `3.0`, expected u32"},
      {R"({"index":-3,"rect_pt":[0,0,10,20],"rotation_deg":90,"mirror_h":false,"mirror_v":true})",
       "error: invalid value: integer `-3`, expected u32"},
      {R"({"index":"3"})", "error: invalid type: string \"3\", expected u32"},
      {R"([3,[0,0,10,20],90,false,true,null,false,false,null,"Fit"])",
       "error: unknown variant `Fit`, expected one of `FitInside`, `Fill`, `ActualSize`"},
      {R"([3,[0,0,10,20],90,false,true,{"input_id":"01ARZ3NDEKTSV4RRFFQ69G5FAV"}])",
       "error: missing field `page_index`"},
      {R"([3,[0,0,10,20],90,false,true,["01ARZ3NDEKTSV4RRFFQ69G5FAV"]])",
       "error: invalid length 1, expected struct CellSource with 2 elements"},
      {R"([3,[0,0,10,20],90,false,true,["01ARZ3NDEKTSV4RRFFQ69G5FAV",0,1]])",
       "error: invalid length 3, expected fewer elements in array"},
      {R"([3,[0,0,10,20],90,false,true,["01ARZ3NDEKTSV4RRFFQ69G5FAV",-1]])",
       "error: invalid value: integer `-1`, expected u32"},
      {R"([3,[0,0,10,20],90,false,true,["01ARZ3NDEKTSV4RRFFQ69G5FA",0]])", "error: invalid length"},
  });
}

TEST(Cells, MasterForms) {
  // Taken from a default MarkConfig, so this test need not change when the layout of the marks
  // does.
  const std::string marks = to_json_text(MarkConfig{});
  const std::string empty = R"({"cells":[],"marks":)" + marks + "}";
  // The first row expects its own input back, which makes it a round trip. Both elements are
  // required in the array form. In the last row the first cell is valid, so the error must come
  // from the 7 behind it.
  check_reads<Master>({
      {empty, empty},
      {"[[]," + marks + "]", empty},
      {"[[]]", "error: invalid length 1, expected struct Master with 2 elements"},
      {"[[]," + marks + ",1]", "error: invalid length 3, expected fewer elements in array"},
      {R"({"cells":{},"marks":)" + marks + "}", "error: invalid type: map, expected a sequence"},
      {R"({"cells":[]})", "error: missing field `marks`"},
      {R"({"cells":[[0,[0,0,1,1],0,false,false],7],"marks":)" + marks + "}",
       "error: invalid type: integer `7`, expected struct CellDef"},
  });
}

}  // namespace
}  // namespace folv::core
