// The geometry check of a finished plan: a sheet size that is not positive and finite,
// transforms that are not finite or distort the page, broken cell rectangles or ones
// outside the sheet, pages whose trim the sheet's edges cut off ("page 16 is cut off by
// 35.5 mm at the left edge of sheet 1"), and visible cells that overlap. Every finding is
// an error; only bleed reaching past the sheet of a block the plan warns about is let be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "folv/plan/plan.hpp"
#include "folv/plan/validation_issue.hpp"

namespace folv::plan {

// The findings in order: sheets in plan order, front before back, each side's cell
// findings in cell order and then its overlapping pairs in the order of their places.
// Only the first `keep` are made; `count` counts them all, so that a plan with millions
// of overlapping pairs costs no memory for them. A page cut off is told what would fit: the
// gutters, and with `grid` (the job has columns and rows to change) how many columns or
// rows.
struct GeometryFindings {
  std::vector<ValidationIssue> issues;
  std::size_t count = 0;
  // The most a sheet's edge or an overlapping neighbour cuts off a page.
  double most_cut_pt = 0;
  // Whether a finding named the gutters or the columns or rows that would fit.
  bool way_out_named = false;
};

// How far a page may reach past the sheet's edges or into a neighbour and count as whole:
// 0.1 mm, less than a printer shows, so that an A4 page written as 595 × 842 pt fits an A4
// cell.
inline constexpr double kCutTolerancePt = 0.1 * 72 / 25.4;

GeometryFindings check_plan_geometry(const Plan& plan, std::size_t keep = SIZE_MAX, bool grid = true);

// Limits the effective bleed of every cell of one side, edge by edge, to half the gap
// between its trim and the trim of the nearest cell beyond that edge (0 where the trims
// touch or overlap, as at a fold or spine), so that no page's bleed covers a neighbour's
// trim; a cell with slack beside it keeps its bleed. The bleed the cell supplies shrinks
// with it, and unless the trim size is retained the cell rectangle becomes the trim with
// that bleed. A hidden cell limits its neighbours as any cell does, but keeps its own.
void limit_bleed_to_neighbours(std::vector<PlacedCell>& cells, bool retain_trim_size);

}  // namespace folv::plan
