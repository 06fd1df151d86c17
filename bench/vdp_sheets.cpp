// The per-sheet work of a data-merge export of 2 x 2 tickets (three texts and a QR code
// each) over 10,000 records, below the export run: the sheets' records taken in order,
// then each sheet merged and its fields drawn on 1, 4 or 8 threads sharing one barcode
// cache, the contents gathered in sheet order; and the plan command's check of the same
// merge, its barcodes checked by their symbologies' rules or encoded.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "folv/plan/planner.hpp"
#include "folv/vdp/datasource.hpp"
#include "folv/vdp/expand.hpp"
#include "folv/vdp/overlay.hpp"
#include "vdp_fixture.hpp"

namespace {

namespace core = folv::core;
namespace fb = folv::bench;
namespace vdp = folv::vdp;

struct Merge {
  core::Job job;
  folv::plan::Plan plan;
  vdp::Dataset dataset;
};

const Merge& tickets() {
  static const Merge merge = [] {
    Merge m{.job = fb::vdp_cells_job(10'000), .plan = {}, .dataset = {}};
    m.plan = *folv::plan::make_planner(m.job)->plan(m.job);
    m.dataset = *vdp::load_source(*m.job.vdp->source);
    return m;
  }();
  return merge;
}

// One sheet merged and both sides drawn: the bytes of its overlay content.
std::size_t draw_sheet(const vdp::SheetRecords& records, const Merge& m, vdp::BarcodeCache& cache) {
  auto merged = vdp::merge_sheet(records, *m.job.vdp, m.dataset, vdp::BarcodeWork::Encode, &cache);
  if (!merged) return 0;
  std::size_t bytes = 0;
  folv::sheet::GlyphSet glyphs;
  for (const auto* side : {&merged->front, &merged->back}) {
    for (const vdp::MergedCell& cell : *side) {
      for (const vdp::MergedField& field : cell.fields) {
        auto fragment = vdp::render_overlays(field, false, glyphs);
        bytes += fragment ? fragment->size() : 0;
      }
    }
  }
  return bytes;
}

void BM_VdpTicketSheetsDrawn(benchmark::State& state) {
  const Merge& m = tickets();
  const auto threads = static_cast<std::size_t>(state.range(0));
  std::size_t total = 0;
  for (auto _ : state) {
    std::vector<vdp::SheetRecords> sheets;
    const vdp::RecordSink sink{.start = {}, .sheet = [&](folv::plan::PlannedSheet&&, vdp::SheetRecords&& r) {
                                 sheets.push_back(std::move(r));
                                 return true;
                               }};
    if (!vdp::plan_records_into(m.plan, *m.job.vdp, m.dataset, m.job.imposition.kind, m.job.duplex, sink)) {
      state.SkipWithError("expansion failed");
      return;
    }
    vdp::BarcodeCache cache;
    std::vector<std::size_t> drawn(sheets.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        for (std::size_t i = next++; i < sheets.size(); i = next++) drawn[i] = draw_sheet(sheets[i], m, cache);
      });
    }
    for (std::thread& thread : pool) thread.join();
    total = 0;
    for (std::size_t bytes : drawn) total += bytes;  // in sheet order, as the writer takes them
  }
  state.counters["overlay_MiB"] = static_cast<double>(total) / (1024 * 1024);
}
BENCHMARK(BM_VdpTicketSheetsDrawn)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plan command's merge of every sheet: 0 checks the barcodes, 1 encodes them.
void BM_VdpTicketSheetsChecked(benchmark::State& state) {
  const Merge& m = tickets();
  const vdp::BarcodeWork work = state.range(0) == 0 ? vdp::BarcodeWork::Check : vdp::BarcodeWork::Encode;
  for (auto _ : state) {
    std::size_t cells = 0;
    const vdp::ExpansionSink sink{.start = {},
                                  .sheet =
                                      [&](folv::plan::PlannedSheet&&, vdp::MergedSheet&& merged) {
                                        cells += merged.front.size();
                                        return true;
                                      },
                                  .barcodes = work};
    if (!vdp::expand_plan_into(m.plan, *m.job.vdp, m.dataset, m.job.imposition.kind, m.job.duplex, sink)) {
      state.SkipWithError("expansion failed");
    }
    benchmark::DoNotOptimize(cells);
  }
}
BENCHMARK(BM_VdpTicketSheetsChecked)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
