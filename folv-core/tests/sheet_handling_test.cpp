/*
 * Fixes the JSON names of the sheet handling enumerations and the errors for anything else. The
 * tables go through check_reads, which writes accepted values back, so an object such as
 * {"ShortEdge":null} is seen to become the plain string.
 */
#include "folv/core/sheet_handling.hpp"

#include <gtest/gtest.h>

#include "read_cases.hpp"

namespace folv::core {
namespace {

using testing::check_reads;

TEST(SheetHandling, EnumerationForms) {
  // Null is accepted here because of the optional; a bare enumeration such as BindingAxis below
  // refuses it.
  check_reads<std::optional<Duplex>>({
      {"null", "null"},
      {R"("ShortEdge")", R"("ShortEdge")"},
      {R"({"ShortEdge":null})", R"("ShortEdge")"},
      {R"("longedge")", "error: unknown variant `longedge`, expected `LongEdge` or `ShortEdge`"},
  });
  // With three names the error says "one of", where the two of Duplex are joined by "or".
  check_reads<HalfForm>({
      {R"("WorkTurn")", R"("WorkTurn")"},
      {R"({"WorkTurn":0})", "error: invalid type: integer `0`, expected unit"},
      {R"("Half")", "error: unknown variant `Half`, expected one of `None`, `WorkTurn`, `WorkTumble`"},
  });
  check_reads<BindingAxis>({
      {"null", "error: invalid type: null, expected string or map"},
      {"[]", "error: invalid type: sequence, expected string or map"},
      {R"("auto")", "error: unknown variant `auto`, expected one of `Auto`, `Horizontal`, `Vertical`"},
  });
  check_reads<ReadingDirection>({
      {R"({"Ltr":null,"Rtl":null})", "error: invalid value: map, expected map with a single key"},
      {R"("Rtl")", R"("Rtl")"},
  });
  // Spelling must match exactly: PaperCentre is the only form accepted, and PaperCenter is an
  // unknown variant.
  check_reads<GripperAnchor>({
      {R"("PaperCentre")", R"("PaperCentre")"},
      {"true", "error: invalid type: boolean `true`, expected string or map"},
      {R"("PaperCenter")", "error: unknown variant `PaperCenter`, expected `GripperSide` or `PaperCentre`"},
  });
}

}  // namespace
}  // namespace folv::core
