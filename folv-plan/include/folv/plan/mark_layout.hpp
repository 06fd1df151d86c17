// The printer's marks of one sheet side as geometry: the mark settings, the cells and
// the slug's composed lines in, the laid-out mark layers and their fit issues out.
// A pure computation; texts are measured by a function the caller hands in.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "folv/core/geometry.hpp"
#include "folv/core/marks.hpp"
#include "folv/core/replies.hpp"
#include "folv/plan/sheet_marks.hpp"

namespace folv::plan {

// A cell that marks are laid around: its trim rectangle on the sheet and the bleed
// beyond each trim edge.
struct MarkCell {
  core::Rect trim;
  double bleed_left = 0;
  double bleed_right = 0;
  double bleed_top = 0;
  double bleed_bottom = 0;
};

enum class FoldAxis : std::uint8_t {
  Vertical = 0,    // the position is an x
  Horizontal = 1,  // the position is a y
};

struct FoldLine {
  FoldAxis axis = FoldAxis::Vertical;
  double position_pt = 0;
};

// (text, font size in pt) → advance width in pt.
using TextMeasurer = std::function<double(std::string_view text, double font_size_pt)>;

// Which master a side is laid out with: every front side with the front master, a
// back side with the front master when the back is derived from it, else with its own.
enum class MasterRole : std::uint8_t { Front, FrontOnBack, OwnBack };

// Everything is borrowed for the duration of the call.
struct MarkLayoutInput {
  const core::MarkConfig& marks;
  std::span<const MarkCell> cells;  // a cell's number is its position here
  std::span<const FoldLine> fold_lines;
  std::span<const std::string> slug_lines;  // composed; empty lines keep their place
  const TextMeasurer& measurer;
  double sheet_width_pt = 0;
  double sheet_height_pt = 0;
  MasterRole role = MasterRole::Front;  // FrontOnBack leaves out one-sided colour bars
  // The border along each edge that the press does not print.
  core::SheetMargins printable_margins{};
};

namespace mark_fit {
// Some item of the layer reaches beyond the sheet.
struct OutsideSheet {
  MarkLayerKind layer = MarkLayerKind::CutLines;
  friend bool operator==(const OutsideSheet&, const OutsideSheet&) = default;
};
// Some item of the layer lies over the bleed box of the cell.
struct OverlapsCell {
  MarkLayerKind layer = MarkLayerKind::CutLines;
  std::uint32_t cell = 0;
  friend bool operator==(const OverlapsCell&, const OverlapsCell&) = default;
};
// Cut or fold marks with no room beside the cells: a fold line, or every line of a cut
// layer, lay wholly over bleed boxes and is not drawn.
struct NoRoom {
  MarkLayerKind layer = MarkLayerKind::CutLines;
  friend bool operator==(const NoRoom&, const NoRoom&) = default;
};
}  // namespace mark_fit

using MarkFitIssue = std::variant<mark_fit::OutsideSheet, mark_fit::OverlapsCell, mark_fit::NoRoom>;

struct MarkLayout {
  SheetMarks marks;
  std::vector<MarkFitIssue> fit_issues;  // empty when every mark fits
  // Some ink, a mark or a cell's page with its bleed, lies nearer an edge of the sheet than
  // that edge's printable margin, where the press does not print it.
  bool inks_printable_margin = false;
};

// The largest font size of a drawn text, in pt.
inline constexpr double kMaxFontSizePt = 10'000;

class MarkLayoutError {
 public:
  struct NonFiniteInput {
    friend bool operator==(const NonFiniteInput&, const NonFiniteInput&) = default;
  };
  struct SheetNotPositive {
    friend bool operator==(const SheetNotPositive&, const SheetNotPositive&) = default;
  };
  struct NegativeBleed {
    std::uint32_t cell = 0;
    friend bool operator==(const NegativeBleed&, const NegativeBleed&) = default;
  };
  struct SpotColour {
    std::string group;
    friend bool operator==(const SpotColour&, const SpotColour&) = default;
  };
  struct RegistrationCount {
    std::uint8_t count = 0;
    friend bool operator==(const RegistrationCount&, const RegistrationCount&) = default;
  };
  struct SlugFontSize {
    double size_pt = 0;
    friend bool operator==(const SlugFontSize&, const SlugFontSize&) = default;
  };
  using Detail =
      std::variant<NonFiniteInput, SheetNotPositive, NegativeBleed, SpotColour, RegistrationCount, SlugFontSize>;

  explicit MarkLayoutError(Detail detail) : detail_(std::move(detail)) {}

  const Detail& detail() const { return detail_; }
  // "mark layout input contains a non-finite number", "sheet size must be positive",
  // "cell {} has a negative bleed", "spot colours are not supported in {}",
  // "registration mark count must be 4 or 8, got {}",
  // "slug font size must be greater than 0 and at most 10000 pt, got {}".
  std::string message() const;

  friend bool operator==(const MarkLayoutError&, const MarkLayoutError&) = default;

 private:
  Detail detail_;
};

// Lays out every mark group of the side, layers in kind order, then tests the fit. The
// folds are the input's fold lines and the fold marks' additional positions: every fold
// gets fold marks where there is room, and no cut mark; nor does a joint of two abutting
// cells in a run that a fold crosses, the panels of one folded product.
std::expected<MarkLayout, MarkLayoutError> layout_marks(const MarkLayoutInput& input);

// The fold lines of the fold marks' additional positions, in order: a position that only
// fits the sheet's height is a y, every other an x.
std::vector<FoldLine> fold_mark_lines(const core::FoldMarkConfig& fold, double sheet_width_pt, double sheet_height_pt);

// The trim interval of a cell along one axis.
struct Interval {
  double start = 0;
  double end = 0;
};

// Ascending positions of the full-sheet cut lines along one axis: every trim edge of the
// cells, edges within 0.5 of each other as one, none within 2 of the sheet's edges (`extent`
// being the sheet's size on the axis). Finite values only (layout_marks checks them first).
std::vector<double> trim_edge_lines(std::span<const Interval> intervals, double extent);

// Sorted ascending, each run of values at most 0.5 apart from their predecessor
// replaced by its mean.
std::vector<double> cluster_positions(std::vector<double> values);

}  // namespace folv::plan
