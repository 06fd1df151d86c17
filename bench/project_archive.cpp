// Saving and opening a project archive whose inputs are stored, and whose data file is
// deflated: the cost per byte of the archive's writer and reader.
#include <benchmark/benchmark.h>

#include <random>

#include "fixtures.hpp"
#include "folv/project/project.hpp"

namespace {

namespace project = folv::project;

// The fixed seed gives each run the same input bytes, and random bytes leave a compressor nothing
// to gain, unlike the data file of one repeated letter.
project::Project project_of(std::size_t input_bytes) {
  std::mt19937_64 random(7);
  std::string bytes(input_bytes, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  project::Project record;
  record.manifest.schema_version = 1;
  // The same string keys the bytes in `inputs` below, which ties this entry to them; it is a fixed
  // label, not computed from the content.
  record.manifest.inputs.push_back(project::InputEntry{.hash = "0123456789abcdef"});
  record.inputs["0123456789abcdef"] = {"pdf", std::move(bytes)};
  record.data_files["0123456789abcdef-list.csv"] = std::string(1 << 20, 'a');
  return record;
}

void BM_SaveProject(benchmark::State& state) {
  folv::pdf::testing::TempDir dir;
  project::Project record = project_of(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    if (!record.save(dir / "p.proj")) state.SkipWithError("save failed");
  }
  // Both * and + bind tighter than <<, so the whole product is shifted from MiB to bytes. The 1
  // added is the data file: for Arg(16) an iteration counts 17 MiB, or 17,825,792 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (state.range(0) + 1) << 20);
}
BENCHMARK(BM_SaveProject)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_OpenProject(benchmark::State& state) {
  folv::pdf::testing::TempDir dir;
  project::Project record = project_of(static_cast<std::size_t>(state.range(0)) << 20);
  // Saved once ahead of the loop, so the timing covers only opening and reading.
  if (!record.save(dir / "p.proj")) return state.SkipWithError("save failed");
  for (auto _ : state) {
    auto opened = project::open_project(dir / "p.proj");
    if (!opened) return state.SkipWithError("open failed");
    // The data file, streamed out as an open of the application does.
    std::size_t data_bytes = 0;
    // The callback only adds up sizes, so the pieces are not gathered here.
    auto read = opened->archived_data.read("0123456789abcdef-list.csv", [&](std::string_view piece) {
      data_bytes += piece.size();
      return true;
    });
    if (!read) return state.SkipWithError("data file failed");
    benchmark::DoNotOptimize(data_bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (state.range(0) + 1) << 20);
}
BENCHMARK(BM_OpenProject)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
