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

#include "export_fixture.hpp"
#include "folvane/vdp/vdp_preview_row.hpp"

namespace {

namespace core = folv::core;
namespace fb = folv::bench;
namespace fs = std::filesystem;

// `records` rows under a header of a name and a code.
fs::path named_csv(std::int64_t records) {
  const fs::path path = fs::temp_directory_path() / fmt::format("folv_preview_records_{}.csv", records);
  if (!fs::exists(path)) {
    std::string text = "name,code\n";
    for (std::int64_t r = 0; r < records; ++r) text += fmt::format("Member {},M-{:06}\n", r, r);
    folv::pdf::testing::write_bytes(path, text);
  }
  return path;
}

core::field_binding::Overlay text_field(std::string name, double y) {
  core::field_binding::Overlay o;
  o.name = std::move(name);
  o.rect_pt = {36, y, 300, 14};
  o.font = {"Roboto", 11, 400, false, {0, 0, 0, 100}};
  o.align = {core::HorizontalAlign::Left, core::VerticalAlign::Bottom};
  return o;
}

core::Job preview_job(std::int64_t records) {
  core::Job job = fb::sample_job(fb::sample_input(fb::sample_path(4), 4), core::imposition::NUp{2, 2},
                                 core::binding::None{}, std::nullopt, 2 * fb::kPageW, 2 * fb::kPageH);
  job.id = core::Ulid::generate();
  core::VdpConfig vdp;
  vdp.source = core::vdp_source::Csv{named_csv(records).string(), U',', true};
  vdp.fields = {text_field("name", 60), text_field("code", 44), text_field("counter:serial", 28)};
  vdp.counters = {core::Counter{"serial", 1, 1, 6, "No. ", "", {}, false}};
  vdp.barcodes = {core::BarcodeField{.name = "code",
                                     .symbology = core::BarcodeSymbology::Qr,
                                     .data_source_field = "code",
                                     .cell_index = std::nullopt,
                                     .rect_pt = {200, 60, 72, 72},
                                     .quiet_zone_pt = 0,
                                     .error_correction = std::nullopt}};
  job.vdp = std::move(vdp);
  return job;
}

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
  const folvane::VdpPreviewJob request{preview_job(records), {}};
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
