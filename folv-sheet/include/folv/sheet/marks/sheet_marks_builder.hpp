// The printer's marks of every sheet side of a plan: the trim cells, fold line and
// slug texts of each side prepared for the mark layout, the laid-out marks stored on
// the plan and a warning for every sheet whose marks do not fit.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "folv/core/geometry.hpp"
#include "folv/core/id.hpp"
#include "folv/core/imposition.hpp"
#include "folv/core/job_fwd.hpp"
#include "folv/core/marks.hpp"
#include "folv/core/replies.hpp"
#include "folv/core/sheet_handling.hpp"
#include "folv/plan/mark_layout.hpp"
#include "folv/plan/plan.hpp"
#include "folv/sheet/builtin_font.hpp"
#include "folv/sheet/marks/date_pattern.hpp"

namespace folv::sheet {

// What the marks need of the job besides the plan.
struct MarkContext {
  std::map<core::InputId, std::string> input_names;  // every input's file name
  std::string kind_label;                            // imposition_kind_label of the job's kind
  LocalDateTime now;                                 // read once per call
  std::string job_name;
  core::Bleed bleed;  // the job's largest bleed beyond each trim edge (the bleed fill's extent)
  core::MarkConfig front_marks;
  core::MarkConfig back_marks;  // the front master's when the back is derived from it
  bool own_back = false;        // the back is laid out with a master of its own
  // How a back derived from the front is turned: the folds its marks set lie mirrored
  // there, as its cells do.
  std::optional<core::Duplex> derived_back_turn;
  // The border along each edge of the sheet that the press does not print.
  core::SheetMargins printable_margins;
};

// The context of `job` at `now`; its bleed is the job's widest (`core::widest_bleed`).
MarkContext mark_context(const core::Job& job, LocalDateTime now);

// "N-Up 2x3", "Step & Repeat 2x3", "Cut & Stack 2x3", "Booklet", "Gang Run (1 lane)",
// "Gang Run (3 lanes)", "Work & Turn", "Work & Tumble".
std::string imposition_kind_label(const core::ImpositionKind& kind);

class SheetMarksError {
 public:
  struct MarkLayout {
    std::uint32_t sheet = 0;
    core::Side side = core::Side::Front;
    plan::MarkLayoutError error;
    friend bool operator==(const MarkLayout&, const MarkLayout&) = default;
  };
  struct MarkText {
    FontError error;
    friend bool operator==(const MarkText&, const MarkText&) = default;
  };
  struct SlugFieldUnavailable {
    std::string field;
    friend bool operator==(const SlugFieldUnavailable&, const SlugFieldUnavailable&) = default;
  };
  struct SlugDateFormat {
    std::string format;
    friend bool operator==(const SlugDateFormat&, const SlugDateFormat&) = default;
  };
  struct UnknownInput {
    std::uint32_t sheet = 0;
    core::Side side = core::Side::Front;
    std::uint32_t cell = 0;
    core::InputId input;
    friend bool operator==(const UnknownInput&, const UnknownInput&) = default;
  };
  struct BleedTooLarge {
    std::uint32_t sheet = 0;
    core::Side side = core::Side::Front;
    std::uint32_t cell = 0;
    friend bool operator==(const BleedTooLarge&, const BleedTooLarge&) = default;
  };
  using Detail = std::variant<MarkLayout, MarkText, SlugFieldUnavailable, SlugDateFormat, UnknownInput, BleedTooLarge>;

  explicit SheetMarksError(Detail detail) : detail_(std::move(detail)) {}

  const Detail& detail() const { return detail_; }
  // "sheet {} {}: mark layout failed: {}", "mark text cannot be drawn: {}",
  // "slug field {} is not available yet", "slug date format {} is invalid",
  // "sheet {} {}: cell {} uses input {}, which is not part of the job",
  // "sheet {} {}: bleed is larger than cell {}"; sides print as Front and Back.
  std::string message() const;

  friend bool operator==(const SheetMarksError&, const SheetMarksError&) = default;

 private:
  Detail detail_;
};

// The laid-out marks of one sheet's two sides; no back marks without back cells.
struct MarkedSides {
  std::optional<plan::SheetMarks> front;
  std::optional<plan::SheetMarks> back;
  bool fits = true;
  // Some ink of either side lies within the sheet's printable margin.
  bool inks_printable_margin = false;
};

// Lays out the marks of one sheet at a time, so that sheets made as they are written
// need not be marked all at once. The sheet size and count are the plan's (the count
// is the M of "Sheet N of M"); the context must outlive the marker.
class SheetMarker {
 public:
  static std::expected<SheetMarker, SheetMarksError> create(const MarkContext& context, core::Size sheet_size,
                                                            std::uint64_t sheet_count);

  // A side laid out with the same cells, folds and slug lines as the last side laid out
  // with its master takes that side's marks.
  std::expected<MarkedSides, SheetMarksError> lay_out(const plan::PlannedSheet& sheet);

  // What a side's layout took besides what the marker fixes (the master, its role, the
  // sheet size, the font), and what it laid out.
  struct LaidOut {
    std::vector<plan::MarkCell> cells;
    std::vector<plan::FoldLine> folds;
    std::vector<std::string> texts;
    plan::SheetMarks marks;
    bool fits = true;
    bool inks_printable_margin = false;
  };

 private:
  SheetMarker(const MarkContext& context, const FontFace& face, core::Size sheet_size, std::uint64_t sheet_count);

  const MarkContext* context_;
  const FontFace* face_;
  core::Size size_;
  std::uint64_t count_;
  // The back's marks, and the folds they set beyond the plan's: the positions of a derived
  // back's fold marks taken out of its marks and mirrored into `back_folds_`.
  core::MarkConfig back_marks_;
  std::vector<plan::FoldLine> back_folds_;
  // The last front and the last back laid out.
  std::array<std::optional<LaidOut>, 2> last_;
};

// Replaces the marks of every sheet side and adds the MarksDoNotFit and
// InkInPrintableMargin warnings; on failure the plan is unchanged.
std::expected<void, SheetMarksError> build_sheet_marks(plan::Plan& plan, const MarkContext& context);

}  // namespace folv::sheet
