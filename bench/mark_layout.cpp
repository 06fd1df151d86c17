// Laying out the cut and fold marks of one sheet side of about 4,000 cells: in one column,
// in one row and as a 63 × 64 grid, with corner marks, full-sheet cut lines and a fold.
// Every line is clipped against the cells' bleed boxes, so the time shows how that search
// grows with the cells along each axis.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "folv/plan/mark_layout.hpp"

namespace {

namespace core = folv::core;
namespace plan = folv::plan;

constexpr double kSheet = 14'000;
constexpr double kGap = 0.5;

// `cols` × `rows` cells filling the sheet less a 100 pt margin, `kGap` apart, 0.2 pt of bleed.
std::vector<plan::MarkCell> grid(std::uint32_t cols, std::uint32_t rows) {
  const double w = (kSheet - 200 - kGap * (cols - 1)) / cols;
  const double h = (kSheet - 200 - kGap * (rows - 1)) / rows;
  std::vector<plan::MarkCell> cells;
  cells.reserve(std::size_t{cols} * rows);
  for (std::uint32_t r = 0; r < rows; ++r)
    for (std::uint32_t c = 0; c < cols; ++c)
      cells.push_back({{100 + c * (w + kGap), 100 + r * (h + kGap), w, h}, 0.2, 0.2, 0.2, 0.2});
  return cells;
}

void BM_MarkLayout(benchmark::State& state) {
  const auto cols = static_cast<std::uint32_t>(state.range(0));
  const auto rows = static_cast<std::uint32_t>(state.range(1));
  const std::vector<plan::MarkCell> cells = grid(cols, rows);
  core::MarkConfig marks;
  const core::MarkStyle style{.length_pt = 14, .weight_pt = 0.25, .offset_pt = 6,
                              .color = core::mark_color::Registration{}, .style = core::MarkLineStyle::LCorner};
  marks.cut.corner_marks = style;
  marks.cut.full_sheet_lines = style;
  marks.fold = core::FoldMarkConfig{style, {}};
  const std::vector<plan::FoldLine> folds{{plan::FoldAxis::Vertical, kSheet / 2}};
  const plan::TextMeasurer measurer = [](std::string_view text, double size) {
    return 0.5 * size * static_cast<double>(text.size());
  };
  std::size_t items = 0;
  for (auto _ : state) {
    auto layout = plan::layout_marks({marks, cells, folds, {}, measurer, kSheet, kSheet, plan::MasterRole::Front});
    if (!layout) {
      state.SkipWithError(layout.error().message().c_str());
      break;
    }
    items = 0;
    for (const plan::MarkLayer& layer : layout->marks.layers) items += layer.items.size();
    benchmark::DoNotOptimize(items);
  }
  state.counters["cells"] = static_cast<double>(cells.size());
  state.counters["items"] = static_cast<double>(items);
}

BENCHMARK(BM_MarkLayout)
    ->ArgNames({"cols", "rows"})
    ->Args({1, 4000})
    ->Args({4000, 1})
    ->Args({63, 64})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
