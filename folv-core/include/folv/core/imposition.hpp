// How the pages of a job are laid out on the press sheets, and how the product is bound.
// The reader takes every u32 for the counts below; their limits are the planner's.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "folv/core/id.hpp"
#include "folv/core/record.hpp"

namespace folv::core {

// One input of a gang run and the number of cells its first page fills.
struct GangLane {
  Ulid input;
  std::uint32_t copies = 0;
};

namespace imposition {
// A grid of cols × rows cells on each sheet.
struct NUp {
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  // Which of each sheet's pages each cell takes, the front's cells then the back's: cell i
  // takes the sheet's page sheet_order[i] (from 1), so a folded sheet reads in order. Empty:
  // the pages flow through the cells in grid order.
  std::vector<std::uint32_t> sheet_order;
};
// One page (1-based, among the first input's selected pages) in every cell of the grid.
struct StepRepeat {
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  std::uint32_t source_page = 0;
};
struct CutStack {
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
};
struct Booklet {};
struct GangRun {
  std::vector<GangLane> lanes;
};
// The two pages of a pair side by side on one plate.
struct WorkTurn {};
// The two pages of a pair one above the other on one plate.
struct WorkTumble {};
}  // namespace imposition

using ImpositionKind = std::variant<imposition::NUp, imposition::StepRepeat, imposition::CutStack, imposition::Booklet,
                                    imposition::GangRun, imposition::WorkTurn, imposition::WorkTumble>;

// How a data merge spreads its records over a plan: one record a visible cell (a step and
// repeat prints one design in every cell), or the whole plan once a record.
enum class RecordMerge { PerCell, PerPlan };
RecordMerge record_merge(const ImpositionKind& kind);

// What the planner does when the selected pages do not fill the layout exactly.
enum class OverflowPolicy { Ask, PadBlanks, RepeatLast, CyclePages, Error };

struct ImpositionConfig {
  ImpositionKind kind;
  OverflowPolicy overflow = OverflowPolicy::Ask;
  // The job's page range; applies to every input whose own range is blank.
  std::string page_range;
};

namespace binding {
struct None {};
struct SaddleStitch {};
struct PerfectBound {
  std::uint32_t signature_pages = 0;
};
struct SectionSewing {
  std::uint32_t signature_pages = 0;
};
struct SpiralWireO {};
}  // namespace binding

using Binding = std::variant<binding::None, binding::SaddleStitch, binding::PerfectBound, binding::SectionSewing,
                             binding::SpiralWireO>;

template <>
struct Record<GangLane> {
  static constexpr std::string_view name = "GangLane";
  static constexpr auto fields =
      rec::List{rec::required("input", &GangLane::input), rec::required("copies", &GangLane::copies)};
};

template <>
struct Record<imposition::NUp> {
  static constexpr std::string_view name = "NUp";
  static constexpr auto fields =
      rec::List{rec::required("cols", &imposition::NUp::cols), rec::required("rows", &imposition::NUp::rows),
                rec::defaulted("sheet_order", &imposition::NUp::sheet_order)};
};
template <>
struct Record<imposition::StepRepeat> {
  static constexpr std::string_view name = "StepRepeat";
  static constexpr auto fields = rec::List{rec::required("cols", &imposition::StepRepeat::cols),
                                           rec::required("rows", &imposition::StepRepeat::rows),
                                           rec::required("source_page", &imposition::StepRepeat::source_page)};
};
template <>
struct Record<imposition::CutStack> {
  static constexpr std::string_view name = "CutStack";
  static constexpr auto fields =
      rec::List{rec::required("cols", &imposition::CutStack::cols), rec::required("rows", &imposition::CutStack::rows)};
};
template <>
struct Record<imposition::GangRun> {
  static constexpr std::string_view name = "GangRun";
  static constexpr auto fields = rec::List{rec::required("lanes", &imposition::GangRun::lanes)};
};

template <>
struct Enum<ImpositionKind> {
  static constexpr std::string_view name = "ImpositionKind";
  static constexpr EnumShape shape = EnumShape::Internal;
  static constexpr std::string_view tag = "type";
  static constexpr auto variants = rec::List{
      rec::fields<imposition::NUp>("NUp", "n_up"),
      rec::fields<imposition::StepRepeat>("StepRepeat", "step_repeat"),
      rec::fields<imposition::CutStack>("CutStack", "cut_stack"),
      rec::unit<imposition::Booklet>("Booklet", "booklet"),
      rec::fields<imposition::GangRun>("GangRun", "gang_run"),
      rec::unit<imposition::WorkTurn>("WorkTurn", "work_turn"),
      rec::unit<imposition::WorkTumble>("WorkTumble", "work_tumble"),
  };
};

template <>
struct Enum<OverflowPolicy> {
  static constexpr std::string_view name = "OverflowPolicy";
  static constexpr std::array variants = {
      rec::value("Ask", OverflowPolicy::Ask), rec::value("PadBlanks", OverflowPolicy::PadBlanks),
      rec::value("RepeatLast", OverflowPolicy::RepeatLast), rec::value("CyclePages", OverflowPolicy::CyclePages),
      rec::value("Error", OverflowPolicy::Error)};
};

template <>
struct Record<ImpositionConfig> {
  static constexpr std::string_view name = "ImpositionConfig";
  static constexpr auto fields =
      rec::List{rec::required("kind", &ImpositionConfig::kind), rec::required("overflow", &ImpositionConfig::overflow),
                rec::required("page_range", &ImpositionConfig::page_range)};
};
FOLV_CODEC_EXTERN(ImpositionConfig);

template <>
struct Record<binding::PerfectBound> {
  static constexpr std::string_view name = "PerfectBound";
  static constexpr auto fields = rec::List{rec::required("signature_pages", &binding::PerfectBound::signature_pages)};
};
template <>
struct Record<binding::SectionSewing> {
  static constexpr std::string_view name = "SectionSewing";
  static constexpr auto fields = rec::List{rec::required("signature_pages", &binding::SectionSewing::signature_pages)};
};

template <>
struct Enum<Binding> {
  static constexpr std::string_view name = "Binding";
  static constexpr EnumShape shape = EnumShape::External;
  static constexpr auto variants = rec::List{
      rec::unit<binding::None>("None"),
      rec::unit<binding::SaddleStitch>("SaddleStitch"),
      rec::fields<binding::PerfectBound>("PerfectBound"),
      rec::fields<binding::SectionSewing>("SectionSewing"),
      rec::unit<binding::SpiralWireO>("SpiralWireO"),
  };
};
FOLV_CODEC_EXTERN(Binding);

}  // namespace folv::core
