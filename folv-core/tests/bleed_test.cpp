/*
 * Pins down how the bleed, creep and cover settings are read from JSON and written back. Each row
 * pairs an input with the expected outcome, which is either the full written form or the exact
 * text after "error: ". Together the rows cover object and array forms, omitted fields, wrong
 * types and the order in which errors surface, so a change to field order, defaults or messages
 * shows up here.
 */
#include "folv/core/bleed.hpp"

#include <gtest/gtest.h>

#include "read_cases.hpp"

namespace folv::core {
namespace {

using testing::check_reads;

TEST(Bleed, BleedConfigForms) {
  // Expected when retain_trim_size and auto_bleed are omitted; the integers 9 come back as 9.0.
  const std::string_view defaults =
      R"({"mode":"Symmetric","manual":{"top":9.0,"right":9.0,"bottom":9.0,"left":9.0},"retain_trim_size":true,)"
      R"("auto_bleed":"None"})";
  // The last two fields may be missing from the object or the array, but null does not stand for
  // their defaults. A variant may also be written as a map with a null value, and comes back as a
  // plain string.
  check_reads<BleedConfig>({
      {R"({"mode":"Symmetric","manual":{"top":9,"right":9,"bottom":9,"left":9}})", defaults},
      {R"(["Symmetric",[9,9,9,9]])", defaults},
      {R"(["PerSide",[1,2,3,4],false,{"MirrorEdge":null}])",
       R"({"mode":"PerSide","manual":{"top":1.0,"right":2.0,"bottom":3.0,"left":4.0},"retain_trim_size":false,)"
       R"("auto_bleed":"MirrorEdge"})"},
      {R"(["Symmetric"])", "error: invalid length 1, expected struct BleedConfig with 4 elements"},
      {R"(["Symmetric",[9,9,9,9],true,"None",1])", "error: invalid length 5, expected fewer elements in array"},
      {R"({"mode":"Symmetric","manual":[9,9,9,9],"retain_trim_size":null})",
       "error: invalid type: null, expected a boolean"},
      {R"({"mode":"Symmetric","manual":[9,9,9,9],"auto_bleed":null})",
       "error: invalid type: null, expected string or map"},
      // Of several bad values the first key in byte order is reported.
      {R"({"mode":"symmetric","manual":[9],"auto_bleed":"x"})",
       "error: unknown variant `x`, expected one of `None`, `MirrorEdge`, `ScaleAndClip`, `EnlargeGraphic`"},
      {R"({"mode":"symmetric","manual":[9]})", "error: invalid length 1, expected struct Bleed with 4 elements"},
      {R"({"manual":[9,9,9,9]})", "error: missing field `mode`"},
      {R"({"mode":"PerSide"})", "error: missing field `manual`"},
  });
}

// An object may omit manual_total_override_mm, yet the array form must spell out its null: two
// elements fail where three pass. In the map form of a variant there must be exactly one key, and
// its value must be null.
TEST(Bleed, CreepConfigForms) {
  check_reads<CreepConfig>({
      {R"({"method":"Move","paper_thickness_mm":1})",
       R"({"method":"Move","paper_thickness_mm":1.0,"manual_total_override_mm":null})"},
      {R"(["Shrink",0.1,null])", R"({"method":"Shrink","paper_thickness_mm":0.1,"manual_total_override_mm":null})"},
      {R"({"method":{"Move":null},"paper_thickness_mm":0.1,"manual_total_override_mm":2})",
       R"({"method":"Move","paper_thickness_mm":0.1,"manual_total_override_mm":2.0})"},
      {R"(["Move",0.1])", "error: invalid length 2, expected struct CreepConfig with 3 elements"},
      {R"({"method":{"Move":1},"paper_thickness_mm":0.1})", "error: invalid type: integer `1`, expected unit"},
      {R"({"method":{"Move":null,"None":null},"paper_thickness_mm":0.1})",
       "error: invalid value: map, expected map with a single key"},
      {R"({"method":"move","paper_thickness_mm":0.1})",
       "error: unknown variant `move`, expected one of `None`, `Move`, `Shrink`"},
      {R"({"method":"Move","paper_thickness_mm":"0.1"})", "error: invalid type: string \"0.1\", expected f64"},
      {R"({"method":"Move"})", "error: missing field `paper_thickness_mm`"},
  });
}

TEST(Bleed, CoverSpecForms) {
  // The written form lists all five fields, with 0.2 for an omitted thickness.
  const std::string_view main = R"({"source":"MainInput","separate_input":null,"separate_output_pdf":false,)"
                                R"("manual_spine_mm":null,"cover_thickness_mm":0.2})";
  check_reads<CoverSpec>({
      {R"({"source":"MainInput","separate_output_pdf":false})", main},
      {R"(["MainInput",null,false,null])", main},
      {R"(["Separate","01arz3ndektsv4rrffq69g5fav",true,4,0.3])",
       R"({"source":"Separate","separate_input":"01ARZ3NDEKTSV4RRFFQ69G5FAV","separate_output_pdf":true,)"
       R"("manual_spine_mm":4.0,"cover_thickness_mm":0.3})"},
      {R"(["MainInput",null,false])", "error: invalid length 3, expected struct CoverSpec with 5 elements"},
      {R"(["MainInput",null,false,null,0.2,0])", "error: invalid length 6, expected fewer elements in array"},
      {R"({"source":"MainInput","separate_output_pdf":false,"cover_thickness_mm":null})",
       "error: invalid type: null, expected f64"},
      {R"({"source":"MainInput","separate_output_pdf":false,"separate_input":"01ARZ3NDEKTSV4RRFFQ69G5FAVX"})",
       "error: invalid length"},
      {R"({"source":"MainInput","separate_output_pdf":false,"separate_input":"I1ARZ3NDEKTSV4RRFFQ69G5FAV"})",
       "error: invalid character"},
      {R"({"separate_input":1,"cover_thickness_mm":"x"})", "error: invalid type: string \"x\", expected f64"},
      {R"({})", "error: missing field `source`"},
      {R"({"source":"None"})", "error: missing field `separate_output_pdf`"},
  });
}

}  // namespace
}  // namespace folv::core
