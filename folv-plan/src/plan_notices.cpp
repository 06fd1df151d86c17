#include "plan_notices.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "folv/core/job.hpp"
#include "folv/plan/back_box.hpp"
#include "folv/plan/cell_placement.hpp"
#include "folv/plan/job_kinds.hpp"
#include "folv/plan/plan_geometry.hpp"

namespace folv::plan {

namespace {

constexpr double kNoticePtPerMm = 72 / 25.4;
// Edges this close count as one: boxes written from a cell's rectangle stay inside it.
constexpr double kEdgeSlack = 0.01;
// A page this much larger than its trim is cut; less no printer shows.
constexpr double kClipSlack = kCutTolerancePt;

bool box_within(const core::Rect& inner, const core::Rect& outer) {
  return inner.x >= outer.x - kEdgeSlack && inner.y >= outer.y - kEdgeSlack &&
         inner.x + inner.w <= outer.x + outer.w + kEdgeSlack && inner.y + inner.h <= outer.y + outer.h + kEdgeSlack;
}

bool boxes_overlap(const core::Rect& a, const core::Rect& b) {
  return a.x < b.x + b.w - kEdgeSlack && b.x < a.x + a.w - kEdgeSlack && a.y < b.y + b.h - kEdgeSlack &&
         b.y < a.y + a.h - kEdgeSlack;
}

// A box the data merge prints on every sheet side: an overlay field or a barcode.
struct MergedBox {
  std::string_view name;
  std::optional<std::uint32_t> cell_index;
  core::Rect rect;
};

std::vector<MergedBox> merged_boxes(const core::Job& job) {
  std::vector<MergedBox> boxes;
  if (!job.vdp) return boxes;
  for (const core::FieldBinding& field : job.vdp->fields) {
    if (const auto* overlay = std::get_if<core::field_binding::Overlay>(&field))
      boxes.push_back({overlay->name, overlay->cell_index, overlay->rect_pt});
  }
  for (const core::BarcodeField& barcode : job.vdp->barcodes)
    boxes.push_back({barcode.name, barcode.cell_index, barcode.rect_pt});
  return boxes;
}

// The printed cells of one side, by cell index.
std::vector<const PlacedCell*> printed_cells(const std::vector<PlacedCell>& side) {
  std::vector<const PlacedCell*> cells;
  cells.reserve(side.size());
  for (const PlacedCell& cell : side)
    if (!cell.hidden) cells.push_back(&cell);
  std::ranges::stable_sort(cells, {}, &PlacedCell::cell_index);
  return cells;
}

// Where a box prints over a cell of one side: where it is drawn, or on the back of a turned
// sheet where the turn takes it with the cell (back_box).
struct SidePlace {
  const std::vector<PlacedCell>* front = nullptr;  // none on a front or an unturned back
  core::Size sheet;
  core::Duplex edge = core::Duplex::LongEdge;

  core::Rect operator()(const core::Rect& box, const PlacedCell& cell) const {
    return front ? back_box(box, *front, cell, sheet, edge).rect : box;
  }
};

// The notice a box earns on one side, if any: a box of one cell is held to that cell's
// trim, a box of every cell to some cell's.
std::optional<PlanNotice> box_notice(const MergedBox& box, std::span<const PlacedCell* const> cells,
                                     std::uint32_t sheet, const SidePlace& place) {
  const std::string name(box.name);
  if (box.cell_index) {
    auto own = std::ranges::lower_bound(cells, *box.cell_index, {}, &PlacedCell::cell_index);
    if (own == cells.end() || (*own)->cell_index != *box.cell_index) return std::nullopt;
    const core::Rect& trim = (*own)->trim_rect_pt;
    const core::Rect placed = place(box.rect, **own);
    if (box_within(placed, trim)) return std::nullopt;
    if (boxes_overlap(placed, trim)) return plan_notice::AcrossTrim{name, sheet, box.cell_index};
    return plan_notice::OutsideCell{name, sheet, box.cell_index};
  }
  if (cells.empty()) return std::nullopt;
  std::optional<std::uint32_t> across;
  for (const PlacedCell* cell : cells) {
    const core::Rect placed = place(box.rect, *cell);
    if (box_within(placed, cell->trim_rect_pt)) return std::nullopt;
    if (!across && boxes_overlap(placed, cell->trim_rect_pt)) across = cell->cell_index;
  }
  if (across) return plan_notice::AcrossTrim{name, sheet, across};
  return plan_notice::OutsideCell{name, sheet, std::nullopt};
}

// The cell whose page a manual mark prints its lines over: the first whose trim holds its
// reference point.
std::optional<std::uint32_t> cell_under_mark(const core::ManualMark& mark, std::span<const PlacedCell* const> cells) {
  const core::Rect point{mark.x_pt, mark.y_pt, 0, 0};
  auto under = std::ranges::find_if(cells, [&](const PlacedCell* cell) {
    const core::Rect& t = cell->trim_rect_pt;
    const core::Rect inner{t.x + 0.5, t.y + 0.5, t.w - 1, t.h - 1};
    return inner.w > 0 && inner.h > 0 && box_within(point, inner);
  });
  if (under == cells.end()) return std::nullopt;
  return (*under)->cell_index;
}

// Whether the planner chose the quarter turn of the page in `cell`.
bool turned_by_planner(const PlacedCell& cell, const core::Master& master) {
  const double asked = cell.cell_index < master.cells.size() ? master.cells[cell.cell_index].rotation_deg
                                                             : automatic_rotation;
  return snap_rotation(asked) == automatic_rotation && std::abs(cell.transform.b) > std::abs(cell.transform.a);
}

// How much of the page in `cell` its trim cuts away across and along; a filled cell cuts
// its page on purpose.
std::optional<core::Size> clipped_by(const PlacedCell& cell, const core::Master& master, const InputIndex& inputs) {
  if (cell_scale(master.cells, cell.cell_index).fit == core::FitMode::Fill) return std::nullopt;
  auto page = page_size_of(inputs, cell.source->input, cell.source->page);
  if (!page) return std::nullopt;
  const Transform& t = cell.transform;
  const double w = std::abs(t.a) * page->w + std::abs(t.c) * page->h;
  const double h = std::abs(t.b) * page->w + std::abs(t.d) * page->h;
  const core::Size over{std::max(w - cell.trim_rect_pt.w, 0.0), std::max(h - cell.trim_rect_pt.h, 0.0)};
  if (!(over.w > kClipSlack) && !(over.h > kClipSlack)) return std::nullopt;
  return over;
}

void add_box_and_mark_notices(const core::Job& job, Plan& plan) {
  const std::vector<MergedBox> boxes = merged_boxes(job);
  const auto& marks = job.master_front.marks.cut.manual_marks;
  if (boxes.empty() && marks.empty()) return;
  std::vector<bool> box_told(boxes.size()), mark_told(marks.size());
  for (const PlannedSheet& sheet : plan.sheets) {
    for (const auto* side : {&sheet.front, &sheet.back}) {
      const std::vector<const PlacedCell*> cells = printed_cells(*side);
      const SidePlace place{.front = side == &sheet.back && job.duplex ? &sheet.front : nullptr,
                            .sheet = plan.sheet_size_pt,
                            .edge = job.duplex.value_or(core::Duplex::LongEdge)};
      for (std::size_t k = 0; k < boxes.size(); ++k) {
        if (box_told[k]) continue;
        if (auto notice = box_notice(boxes[k], cells, sheet.index, place)) {
          plan.notices.push_back(std::move(*notice));
          box_told[k] = true;
        }
      }
      if (side != &sheet.front) continue;
      for (std::size_t k = 0; k < marks.size(); ++k) {
        if (mark_told[k]) continue;
        const std::optional<std::uint32_t> under = cell_under_mark(marks[k], cells);
        if (!under) continue;
        plan.notices.push_back(plan_notice::AcrossTrim{marks[k].id, sheet.index, under});
        mark_told[k] = true;
      }
    }
  }
}

// The scale a page is placed at, in percent to a tenth.
double placed_pct(const PlacedCell& cell) {
  return std::round(std::hypot(cell.transform.a, cell.transform.b) * 1000) / 10;
}

void add_page_notices(const core::Job& job, Plan& plan) {
  const InputIndex inputs(job.inputs);
  const core::Master& back = job.master_back && !job.back_is_derived ? *job.master_back : job.master_front;
  std::optional<plan_notice::PagesTurned> turned;
  std::optional<plan_notice::PagesClipped> clipped;
  std::optional<plan_notice::PagesScaled> scaled;
  std::optional<std::uint32_t> first_scaled;
  for (const PlannedSheet& sheet : plan.sheets) {
    for (const auto* side : {&sheet.front, &sheet.back}) {
      const core::Master& master = side == &sheet.front ? job.master_front : back;
      for (const PlacedCell& cell : *side) {
        if (!cell.source || cell.hidden) continue;
        const double pct = placed_pct(cell);
        if (!scaled) scaled = plan_notice::PagesScaled{0, pct, pct};
        scaled->min_pct = std::min(scaled->min_pct, pct);
        scaled->max_pct = std::max(scaled->max_pct, pct);
        if (!first_scaled && pct != 100) first_scaled = sheet.index;
        if (!turned && turned_by_planner(cell, master)) turned = plan_notice::PagesTurned{sheet.index};
        const auto over = clipped_by(cell, master, inputs);
        if (!over) continue;
        if (!clipped) clipped = plan_notice::PagesClipped{sheet.index, 0, 0};
        clipped->width_mm = std::max(clipped->width_mm, over->w / kNoticePtPerMm);
        clipped->height_mm = std::max(clipped->height_mm, over->h / kNoticePtPerMm);
      }
    }
  }
  if (clipped) plan.notices.push_back(*clipped);
  if (turned) plan.notices.push_back(*turned);
  if (first_scaled) {
    scaled->sheet = *first_scaled;
    plan.notices.push_back(*scaled);
  }
}

void add_saddle_stitch_notice(const core::Job& job, Plan& plan) {
  if (!job_needs(job).stitch_limit) return;
  const auto sheets = static_cast<std::uint32_t>(plan.sheets.size());
  // Each folded sheet is two leaves of the paper.
  const double thickness = 2.0 * sheets * job.creep.paper_thickness_mm;
  const bool too_thick = std::isfinite(thickness) && thickness > kSaddleStitchMaxThicknessMm;
  if (sheets > kSaddleStitchMaxSheets || too_thick)
    plan.notices.push_back(plan_notice::SaddleStitchTooThick{sheets, std::isfinite(thickness) ? thickness : 0});
}

}  // namespace

void add_plan_notices(const core::Job& job, Plan& plan) {
  add_box_and_mark_notices(job, plan);
  add_page_notices(job, plan);
  add_saddle_stitch_notice(job, plan);
}

std::expected<Plan, core::CoreError> NoticesPlanner::plan(const core::Job& job) const {
  auto plan = inner_->plan(job);
  if (plan) add_plan_notices(job, *plan);
  return plan;
}

}  // namespace folv::plan
