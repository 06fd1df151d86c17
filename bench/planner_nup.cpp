// Planning a 2 × 2 n-up job through the whole planner chain: the time per page should
// stay flat from 10,000 to 100,000 pages.
#include <benchmark/benchmark.h>

#include "folv/core/job.hpp"
#include "folv/plan/planner.hpp"

namespace {

// The job carries its page count and page size itself, so no PDF is written for it. Four pages of
// 297.6 × 420.9 pt measure 595.2 × 841.8 pt together, the sheet turned upright, and the
// orientation is left to Auto.
folv::core::Job nup_job(std::uint32_t pages) {
  folv::core::Job job;
  job.sheet.width_pt = 842;
  job.sheet.height_pt = 595;
  job.orientation = folv::core::Orientation::Auto;
  job.imposition.kind = folv::core::imposition::NUp{2, 2};
  job.imposition.overflow = folv::core::OverflowPolicy::PadBlanks;
  folv::core::Input input;
  input.id = folv::core::Ulid{0, 1};
  input.filename = "big.pdf";
  input.pages = pages;
  input.page_size_pt = {297.6, 420.9};
  job.inputs.push_back(input);
  return job;
}

void plan_nup(benchmark::State& state) {
  // Job and planner are built before the loop, so only plan() is timed.
  const auto job = nup_job(static_cast<std::uint32_t>(state.range(0)));
  const auto planner = folv::plan::make_planner(job);
  for (auto _ : state) {
    auto plan = planner->plan(job);
    if (!plan) state.SkipWithError(plan.error().message().c_str());
    benchmark::DoNotOptimize(plan);
  }
  // Items are pages: equal items per second at both sizes mean a flat time per page.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(plan_nup)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
