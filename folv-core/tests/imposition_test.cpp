#include "folv/core/imposition.hpp"

#include <gtest/gtest.h>

#include "read_cases.hpp"

namespace folv::core {
namespace {

using testing::check_reads;

TEST(Imposition, KindForms) {
  const std::string_view nup = R"({"type":"n_up","cols":2,"rows":1,"sheet_order":[]})";
  check_reads<ImpositionKind>({
      {R"({"type":"n_up","cols":2,"rows":1})", nup},
      {R"({"cols":2,"rows":1,"type":"n_up"})", nup},
      {R"(["n_up",2,1])", nup},
      {R"({"type":"n_up","cols":2,"rows":2,"sheet_order":[2,1,4,3]})",
       R"({"type":"n_up","cols":2,"rows":2,"sheet_order":[2,1,4,3]})"},
      {R"({"type":"step_repeat","cols":1,"rows":1,"source_page":0})",
       R"({"type":"step_repeat","cols":1,"rows":1,"source_page":0})"},
      {R"(["cut_stack",4294967295,3])", R"({"type":"cut_stack","cols":4294967295,"rows":3})"},
      // Keys of another variant are passed over and not written back.
      {R"({"type":"booklet","cols":3,"rows":2})", R"({"type":"booklet"})"},
      {R"(["booklet"])", R"({"type":"booklet"})"},
      {R"({"type":"work_turn"})", R"({"type":"work_turn"})"},
      {R"(["work_tumble"])", R"({"type":"work_tumble"})"},
      {R"({"type":"gang_run","lanes":[]})", R"({"type":"gang_run","lanes":[]})"},
      {R"({"type":"gang_run","lanes":[["01arz3ndektsv4rrffq69g5fav",3],{"copies":12,"input":"01ARZ3NDEKTSV4RRFFQ69G5FAV","x":0}]})",
       R"({"type":"gang_run","lanes":[{"input":"01ARZ3NDEKTSV4RRFFQ69G5FAV","copies":3},)"
       R"({"input":"01ARZ3NDEKTSV4RRFFQ69G5FAV","copies":12}]})"},
      {R"(["gang_run",[]])", R"({"type":"gang_run","lanes":[]})"},
  });
  check_reads<ImpositionKind>({
      {R"({"type":"N_UP","cols":2,"rows":1})",
       "error: unknown variant `N_UP`, expected one of `n_up`, `step_repeat`, `cut_stack`, `booklet`, `gang_run`, "
       "`work_turn`, `work_tumble`"},
      {R"({"cols":2,"rows":1})", "error: missing field `type`"},
      {"[]", "error: missing field `type`"},
      {R"({"type":"n_up","cols":2})", "error: missing field `rows`"},
      {R"({"type":"step_repeat","rows":1})", "error: missing field `cols`"},
      {R"(["booklet",1])", "error: invalid length 1, expected 0 elements in sequence"},
      {R"(["n_up",2])", "error: invalid length 1, expected struct variant ImpositionKind::NUp with 3 elements"},
      {R"(["step_repeat",2,2])",
       "error: invalid length 2, expected struct variant ImpositionKind::StepRepeat with 3 elements"},
      {R"(["gang_run"])", "error: invalid length 0, expected struct variant ImpositionKind::GangRun with 1 element"},
      {R"(["n_up",2,1,[1],5])", "error: invalid length 4, expected 3 elements in sequence"},
      {R"(["gang_run",[],1])", "error: invalid length 2, expected 1 element in sequence"},
      {R"({"type":"n_up","cols":4294967296,"rows":1})", "error: invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"n_up","cols":2.0,"rows":1})", "error: invalid type: floating point `2.0`, expected u32"},
      {R"({"type":7})", "error: invalid type: integer `7`, expected variant identifier"},
      {R"("n_up")", "error: invalid type: string \"n_up\", expected internally tagged enum ImpositionKind"},
      {"null", "error: invalid type: null, expected internally tagged enum ImpositionKind"},
      // Lanes are read from the buffered content of the variant.
      {R"({"type":"gang_run","lanes":null})", "error: invalid type: null, expected a sequence"},
      {R"({"type":"gang_run","lanes":[{"input":"01ARZ3NDEKTSV4RRFFQ69G5FAV"}]})", "error: missing field `copies`"},
      {R"({"type":"gang_run","lanes":[{}]})", "error: missing field `input`"},
      {R"({"type":"gang_run","lanes":[["01ARZ3NDEKTSV4RRFFQ69G5FAV"]]})",
       "error: invalid length 1, expected struct GangLane with 2 elements"},
      {R"({"type":"gang_run","lanes":[["01ARZ3NDEKTSV4RRFFQ69G5FAV",1,2]]})",
       "error: invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"gang_run","lanes":[7]})", "error: invalid type: integer `7`, expected struct GangLane"},
      {R"({"type":"gang_run","lanes":[{"input":"01ARZ3NDEKTSV4RRFFQ69G5FAU","copies":1}]})",
       "error: invalid character"},
  });
}

TEST(Imposition, ConfigForms) {
  check_reads<ImpositionConfig>({
      {R"({"kind":{"type":"n_up","cols":2,"rows":1},"overflow":"PadBlanks","page_range":"all"})",
       R"({"kind":{"type":"n_up","cols":2,"rows":1,"sheet_order":[]},"overflow":"PadBlanks","page_range":"all"})"},
      {R"([["booklet"],{"Error":null},""])", R"({"kind":{"type":"booklet"},"overflow":"Error","page_range":""})"},
      {R"({"kind":{"type":"booklet"},"overflow":"Ask"})", "error: missing field `page_range`"},
      {R"({"kind":{"type":"booklet"},"overflow":"Ask","page_range":null})",
       "error: invalid type: null, expected a string"},
      {R"([["booklet"],"Ask"])", "error: invalid length 2, expected struct ImpositionConfig with 3 elements"},
      {R"([["booklet"],"Ask","",1])", "error: invalid length 4, expected fewer elements in array"},
      {R"({"kind":{"type":"booklet"},"overflow":"padBlanks","page_range":""})",
       "error: unknown variant `padBlanks`, expected one of `Ask`, `PadBlanks`, `RepeatLast`, `CyclePages`, `Error`"},
      {R"({"kind":{"type":"booklet"},"overflow":{"Ask":1},"page_range":""})",
       "error: invalid type: integer `1`, expected unit"},
      {R"({"kind":{"type":"booklet"},"overflow":{},"page_range":""})",
       "error: invalid value: map, expected map with a single key"},
      {"1", "error: invalid type: integer `1`, expected struct ImpositionConfig"},
  });
}

TEST(Imposition, BindingForms) {
  check_reads<Binding>({
      {R"("SaddleStitch")", R"("SaddleStitch")"},
      {R"({"SaddleStitch":null})", R"("SaddleStitch")"},
      {R"("None")", R"("None")"},
      {R"({"SpiralWireO":null})", R"("SpiralWireO")"},
      {R"({"PerfectBound":{"signature_pages":16,"x":1}})", R"({"PerfectBound":{"signature_pages":16}})"},
      {R"({"SectionSewing":{"signature_pages":6}})", R"({"SectionSewing":{"signature_pages":6}})"},
      {R"({"SaddleStitch":{}})", "error: invalid type: map, expected unit"},
      {R"("PerfectBound")", "error: invalid type: unit variant, expected struct variant"},
      {R"({"PerfectBound":{}})", "error: missing field `signature_pages`"},
      {R"({"PerfectBound":[16]})", "error: invalid type: sequence, expected struct variant"},
      {R"({"PerfectBound":null})", "error: invalid type: null, expected struct variant"},
      {R"({"PerfectBound":{"signature_pages":16},"SectionSewing":{"signature_pages":16}})",
       "error: invalid value: map, expected map with a single key"},
      {"{}", "error: invalid value: map, expected map with a single key"},
      {R"({"Spiral":[]})",
       "error: unknown variant `Spiral`, expected one of `None`, `SaddleStitch`, `PerfectBound`, `SectionSewing`, "
       "`SpiralWireO`"},
      {"[]", "error: invalid type: sequence, expected string or map"},
  });
}

TEST(Imposition, DebugForms) {
  EXPECT_EQ(debug_text(ImpositionKind{imposition::NUp{2, 1}}), "NUp { cols: 2, rows: 1, sheet_order: [] }");
  EXPECT_EQ(debug_text(ImpositionKind{imposition::NUp{1, 1, {2, 1}}}), "NUp { cols: 1, rows: 1, sheet_order: [2, 1] }");
  EXPECT_EQ(debug_text(ImpositionKind{imposition::StepRepeat{2, 2, 1}}),
            "StepRepeat { cols: 2, rows: 2, source_page: 1 }");
  EXPECT_EQ(debug_text(ImpositionKind{imposition::WorkTurn{}}), "WorkTurn");
  EXPECT_EQ(debug_text(Binding{binding::SaddleStitch{}}), "SaddleStitch");
  EXPECT_EQ(debug_text(Binding{binding::PerfectBound{16}}), "PerfectBound { signature_pages: 16 }");
}

}  // namespace
}  // namespace folv::core
