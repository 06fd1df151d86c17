// The bleed, creep and cover settings of a job. The reader takes any number; the
// planner checks the ranges when it plans.
#pragma once

#include <optional>

#include "folv/core/geometry.hpp"
#include "folv/core/id.hpp"
#include "folv/core/record.hpp"

namespace folv::core {

// Where the bleed of each placed page comes from.
enum class BleedMode {
  AutoFromTrimBleedBox,  // each input's own `bleed_override`
  Symmetric,             // `manual` on every page; PDF/X preflight wants 3 mm at least
  PerSide,               // `manual` on every page, no minimum
};

// How the output fills the bleed area around each placed page.
enum class AutoBleed { None, MirrorEdge, ScaleAndClip, EnlargeGraphic };

struct BleedConfig {
  BleedMode mode = BleedMode::AutoFromTrimBleedBox;
  Bleed manual;
  // true: the page keeps its trim size and its bleed reaches beyond the cell; false: trim
  // and bleed together must fit the cell.
  bool retain_trim_size = true;
  AutoBleed auto_bleed = AutoBleed::None;
};

enum class CreepMethod {
  None,
  Move,    // shift each page by its creep toward the spine fold
  Shrink,  // scale each page down about its centre by its creep
};

struct CreepConfig {
  CreepMethod method = CreepMethod::None;
  // One sheet of paper: the creep step per sheet and the body thickness of the spine.
  double paper_thickness_mm = 0;
  // The total creep of a section, in place of the step from the paper thickness.
  std::optional<double> manual_total_override_mm;
};

enum class CoverSource {
  MainInput,  // front cover, body, back cover from the main input
  Separate,   // the input named by `separate_input`, which gives the body no pages
  None,
};

struct CoverSpec {
  CoverSource source = CoverSource::None;
  std::optional<Ulid> separate_input;
  // true: the cover goes to a file of its own, "<stem>-cover.pdf".
  bool separate_output_pdf = false;
  std::optional<double> manual_spine_mm;
  double cover_thickness_mm = 0.2;
};

template <>
struct Enum<BleedMode> {
  static constexpr std::string_view name = "BleedMode";
  static constexpr std::array variants = {rec::value("AutoFromTrimBleedBox", BleedMode::AutoFromTrimBleedBox),
                                          rec::value("Symmetric", BleedMode::Symmetric),
                                          rec::value("PerSide", BleedMode::PerSide)};
};

template <>
struct Enum<AutoBleed> {
  static constexpr std::string_view name = "AutoBleed";
  static constexpr std::array variants = {
      rec::value("None", AutoBleed::None), rec::value("MirrorEdge", AutoBleed::MirrorEdge),
      rec::value("ScaleAndClip", AutoBleed::ScaleAndClip), rec::value("EnlargeGraphic", AutoBleed::EnlargeGraphic)};
};

template <>
struct Enum<CreepMethod> {
  static constexpr std::string_view name = "CreepMethod";
  static constexpr std::array variants = {rec::value("None", CreepMethod::None), rec::value("Move", CreepMethod::Move),
                                          rec::value("Shrink", CreepMethod::Shrink)};
};

template <>
struct Enum<CoverSource> {
  static constexpr std::string_view name = "CoverSource";
  static constexpr std::array variants = {rec::value("MainInput", CoverSource::MainInput),
                                          rec::value("Separate", CoverSource::Separate),
                                          rec::value("None", CoverSource::None)};
};

template <>
struct Record<BleedConfig> {
  static constexpr std::string_view name = "BleedConfig";
  static constexpr auto fields =
      rec::List{rec::required("mode", &BleedConfig::mode), rec::required("manual", &BleedConfig::manual),
                rec::defaulted("retain_trim_size", &BleedConfig::retain_trim_size),
                rec::defaulted("auto_bleed", &BleedConfig::auto_bleed)};
};
FOLV_CODEC_EXTERN(BleedConfig);

template <>
struct Record<CreepConfig> {
  static constexpr std::string_view name = "CreepConfig";
  static constexpr auto fields =
      rec::List{rec::required("method", &CreepConfig::method),
                rec::required("paper_thickness_mm", &CreepConfig::paper_thickness_mm),
                rec::optional("manual_total_override_mm", &CreepConfig::manual_total_override_mm)};
};
FOLV_CODEC_EXTERN(CreepConfig);

template <>
struct Record<CoverSpec> {
  static constexpr std::string_view name = "CoverSpec";
  static constexpr auto fields = rec::List{rec::required("source", &CoverSpec::source),
                                           rec::optional("separate_input", &CoverSpec::separate_input),
                                           rec::required("separate_output_pdf", &CoverSpec::separate_output_pdf),
                                           rec::optional("manual_spine_mm", &CoverSpec::manual_spine_mm),
                                           rec::defaulted("cover_thickness_mm", &CoverSpec::cover_thickness_mm)};
};
FOLV_CODEC_EXTERN(CoverSpec);

}  // namespace folv::core
