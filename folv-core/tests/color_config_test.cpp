#include "folv/core/color_config.hpp"

#include <gtest/gtest.h>

#include "read_cases.hpp"

namespace folv::core {
namespace {

using testing::check_reads;

constexpr std::string_view kProfiles =
    "expected one of `coated-fogra27`, `coated-fogra39`, `gracol-2006`, `gracol-2013`, `gracol-2013-unc`, "
    "`generic-cmyk`, `srgb`, `adobe-rgb`, `generic-rgb`";

std::string with(std::string_view key, std::string_view value) {
  return R"({"mode":"Convert","output_profile":"coated-fogra39","intent":"Relative","bpc":true,"convert_spots":false,)"
         R"("flavour":"PdfX4",")" +
         std::string(key) + "\":" + std::string(value) + "}";
}

TEST(ColorConfig, Forms) {
  const std::string base =
      R"({"mode":"Convert","output_profile":"coated-fogra39","intent":"Relative","bpc":true,"tac_limit_pct":null,)"
      R"("convert_spots":false,"flavour":"PdfX4"})";
  auto limited = [&](std::string_view limit) {
    std::string s = base;
    s.replace(s.find("null"), 4, limit);
    return s;
  };
  const std::string limit300 = limited("300");
  const std::string limit0 = limited("0");
  check_reads<ColorConfig>({
      {with("x", "0"), base},
      {R"(["Convert","coated-fogra39","Relative",true,null,false,"PdfX4"])", base},
      {with("tac_limit_pct", "300"), limit300},
      {with("tac_limit_pct", "0"), limit0},
      {with("tac_limit_pct", "300.0"), "error: invalid type: floating point `300.0`, expected u32"},
      {with("tac_limit_pct", "300.5"), "error: invalid type: floating point `300.5`, expected u32"},
      {with("tac_limit_pct", "-1"), "error: invalid value: integer `-1`, expected u32"},
      {with("tac_limit_pct", "4294967296"), "error: invalid value: integer `4294967296`, expected u32"},
      {R"({"mode":"Convert","output_profile":"CoatedFogra39"})",
       "error: unknown variant `CoatedFogra39`, " + std::string(kProfiles)},
      {R"({"output_profile":"COATED-FOGRA39"})", "error: unknown variant `COATED-FOGRA39`, " + std::string(kProfiles)},
      {R"({"output_profile":"01ARZ3NDEKTSV4RRFFQ69G5FAV"})",
       "error: unknown variant `01ARZ3NDEKTSV4RRFFQ69G5FAV`, " + std::string(kProfiles)},
      {R"({"mode":"Convert","output_profile":"srgb","intent":"Perceptual","bpc":false,"convert_spots":true,)"
       R"("flavour":{"PdfX1a":null}})",
       R"({"mode":"Convert","output_profile":"srgb","intent":"Perceptual","bpc":false,"tac_limit_pct":null,)"
       R"("convert_spots":true,"flavour":"PdfX1a"})"},
      {R"({"mode":"Convert","output_profile":"srgb","intent":"Perceptual","bpc":false,"convert_spots":true,)"
       R"("flavour":{"PdfX4":true}})",
       "error: invalid type: boolean `true`, expected unit"},
      {R"({"mode":"Convert","output_profile":"srgb","intent":"Perceptual","convert_spots":true})",
       "error: missing field `bpc`"},
      {R"({"mode":"Convert","output_profile":"srgb","intent":"Perceptual","bpc":false,"convert_spots":true})",
       "error: missing field `flavour`"},
      // Of several bad values the first key in byte order is reported.
      {R"({"tac_limit_pct":-1,"mode":"x","bpc":"x"})", "error: invalid type: string \"x\", expected a boolean"},
      {R"(["Convert","coated-fogra39","Relative",true,null,false])",
       "error: invalid length 6, expected struct ColorConfig with 7 elements"},
      {R"(["Convert","coated-fogra39","Relative",true,null,false,"Pdf17",1])",
       "error: invalid length 8, expected fewer elements in array"},
  });
  check_reads<PdfFlavour>(
      {{R"("pdfx4")", "error: unknown variant `pdfx4`, expected one of `Pdf17`, `PdfX1a`, `PdfX4`"}});
}

}  // namespace
}  // namespace folv::core
