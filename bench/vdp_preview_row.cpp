// The record preview of the last record of a merge over 1,000, 10,000 and 100,000
// records (per record one sheet of four cells, each with two texts, a counter and a QR
// code) beside that of the first record, its floor, in the same run: the sheets before
// a record are passed over unmerged, so the last record should cost what the first
// does. Both read the whole source; the ratio is printed per record count.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "folvane/vdp/vdp_preview_row.hpp"
#include "vdp_fixture.hpp"

namespace {

namespace core = folv::core;
namespace fb = folv::bench;
namespace fs = std::filesystem;

// The seconds one preview takes, or a negative value when it fails.
double preview_seconds(benchmark::State& state, const folvane::VdpPreviewJob& request, std::uint32_t row) {
  const auto start = std::chrono::steady_clock::now();
  auto reply = folvane::vdp_preview_row_task(request, row);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!reply) {
    state.SkipWithError(reply.error().c_str());
    return -1;
  }
  return took.count();
}

void BM_LastRecordPreviewBesideTheFirst(benchmark::State& state) {
  const fs::path data = fs::temp_directory_path() / "folv_record_preview_bench";
  fs::create_directories(data);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::int64_t records = state.range(0);
  core::Job job = fb::vdp_cells_job(records);
  job.id = core::Ulid::generate();
  const folvane::VdpPreviewJob request{std::move(job), {}};
  const auto last = static_cast<std::uint32_t>(records - 1);
  double first_s = 0;
  double last_s = 0;
  for (auto _ : state) {
    first_s = preview_seconds(state, request, 0);
    if (first_s < 0) break;
    last_s = preview_seconds(state, request, last);
    if (last_s < 0) break;
  }
  fs::remove_all(data);
  state.counters["first_ms"] = first_s * 1e3;
  state.counters["last_ms"] = last_s * 1e3;
  state.counters["last_per_first"] = last_s / first_s;
  std::fprintf(stderr, "%lld records: first record %.3f s, last record %.3f s, last / first %.2f\n",
               static_cast<long long>(records), first_s, last_s, last_s / first_s);
}
BENCHMARK(BM_LastRecordPreviewBesideTheFirst)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
