#include "folv/plan/spread_sheet.hpp"

#include "folv/plan/creep.hpp"
#include "folv/plan/position_list.hpp"
#include "planner_fail.hpp"

namespace folv::plan {

namespace {

struct Spread {
  CreepAxis axis;
  double spine;
};

Spread spread_of(const SpreadContext& context) {
  const core::Size sheet = sheet_size(context.job);
  if (context.halves.stacked) return {CreepAxis::Vertical, sheet.h / 2};
  return {CreepAxis::Horizontal, sheet.w / 2};
}

}  // namespace

std::expected<SpreadContext, core::CoreError> prepare_spread(const core::Job& job) {
  if (auto valid = validate_creep(job.creep); !valid) return std::unexpected(std::move(valid.error()));
  if (job.inputs.empty()) return fail("no inputs");
  auto halves = usable_area(job);
  if (!halves) return std::unexpected(std::move(halves.error()));
  return SpreadContext{job, InputIndex(job.inputs), page_sequence(job), *halves};
}

std::vector<SpreadCell> mirror_spread_cells(core::Size sheet, std::vector<SpreadCell> cells,
                                            std::optional<core::Duplex> edge) {
  for (auto& cell : cells) {
    if (edge) cell.rect = back_rect(cell.rect, sheet, *edge == core::Duplex::ShortEdge);
    cell.slot = cell.slot % 2 == 1 ? cell.slot + 1 : cell.slot - 1;
  }
  return cells;
}

std::expected<std::vector<PlacedCell>, core::CoreError> place_side_cells(const SpreadContext& context,
                                                                         std::span<const SpreadCell> cells,
                                                                         std::span<const Position> positions,
                                                                         const core::Master& master, Creep creep) {
  const Spread spread = spread_of(context);
  const auto n = static_cast<std::uint32_t>(positions.size());
  std::vector<PlacedCell> placed;
  placed.reserve(cells.size());
  for (const SpreadCell& cell : cells) {
    const Position position = cell.slot >= 1 && cell.slot <= n ? positions[cell.slot - 1] : std::nullopt;
    auto out = place_position(cell.rect, context.job, context.inputs, master.cells, cell.cell_index, context.sequence,
                              position);
    if (!out) return std::unexpected(std::move(out.error()));
    if (creep == Creep::On) apply_creep(*out, cell.slot - 1, n, context.job.creep, spread.axis, spread.spine);
    placed.push_back(std::move(*out));
  }
  return placed;
}

std::expected<PlannedSheet, core::CoreError> plan_booklet_sheet(const SpreadContext& context, std::uint32_t index,
                                                                std::uint32_t i, std::span<const Position> positions) {
  const core::Job& job = context.job;
  const auto n = static_cast<std::uint32_t>(positions.size());
  const std::vector<SpreadCell> front{{context.halves.first, n - 2 * i, 0}, {context.halves.second, 2 * i + 1, 1}};
  const std::vector<SpreadCell> back = mirror_spread_cells(sheet_size(job), front, job.duplex);
  PlannedSheet sheet;
  sheet.index = index;
  auto front_cells = place_side_cells(context, front, positions, job.master_front, Creep::On);
  if (!front_cells) return std::unexpected(std::move(front_cells.error()));
  sheet.front = std::move(*front_cells);
  auto back_cells = place_side_cells(context, back, positions, back_master(job, job.duplex), Creep::On);
  if (!back_cells) return std::unexpected(std::move(back_cells.error()));
  sheet.back = std::move(*back_cells);
  return sheet;
}

std::expected<PlannedSheet, core::CoreError> plan_half_form_sheet(const SpreadContext& context, std::uint32_t index,
                                                                  std::uint32_t first, std::uint32_t remainder) {
  const core::Job& job = context.job;
  if (job.half_form == core::HalfForm::None) return fail("half-form sheet requested without a half-form mode");
  const std::vector<Position> pair{first, remainder == 2 ? Position{first + 1} : std::nullopt};
  const std::vector<Position> blanks(2);
  const core::Duplex edge =
      job.half_form == core::HalfForm::WorkTurn ? core::Duplex::LongEdge : core::Duplex::ShortEdge;
  const std::vector<SpreadCell> front{{context.halves.first, 1, 0}, {context.halves.second, 2, 1}};
  const std::vector<SpreadCell> back = mirror_spread_cells(sheet_size(job), front, edge);
  PlannedSheet sheet;
  sheet.index = index;
  sheet.half_form = job.half_form;
  auto front_cells = place_side_cells(context, front, pair, job.master_front, Creep::Off);
  if (!front_cells) return std::unexpected(std::move(front_cells.error()));
  sheet.front = std::move(*front_cells);
  // A single leftover page is printed once: its back stays blank.
  auto back_cells = place_side_cells(context, back, remainder == 2 ? pair : blanks, back_master(job, edge), Creep::Off);
  if (!back_cells) return std::unexpected(std::move(back_cells.error()));
  sheet.back = std::move(*back_cells);
  return sheet;
}

}  // namespace folv::plan
