// What the application's logging costs an export: a booklet of 10,000 letter pages with
// logging off (no output takes any line) and on as the program sets it up (the default
// filter, which logs the PDF writer's debug lines, into a daily file of a temporary
// folder, and standard error, sent to /dev/null for the run). Each run reports the log
// file's bytes and lines beside its time. On a shared machine compare medians of runs
// taken in turn: --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true.
// BM_MergeLogging reports the log of a data merge of 100,000 records the same way.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "export_fixture.hpp"
#include "folvane/export/run_export.hpp"
#include "folvane/logging/logging.hpp"
#include "vdp_fixture.hpp"

namespace {

namespace core = folv::core;
namespace fb = folv::bench;
namespace fs = std::filesystem;

constexpr std::uint32_t kPages = 10'000;

// Standard error goes to /dev/null while it lives, so that the console lines cost their
// formatting and their write but no terminal.
class QuietStderr {
 public:
  QuietStderr() : saved_(::dup(STDERR_FILENO)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  ~QuietStderr() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

void logging_off() {
  auto silent = std::make_shared<spdlog::logger>("folvane_lib");
  silent->set_level(spdlog::level::off);
  spdlog::drop_all();
  spdlog::set_default_logger(std::move(silent));
}

std::uintmax_t lines_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return static_cast<std::uintmax_t>(
      std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// Exports `job` with logging on or off, reporting the log's bytes and lines an export;
// `items` are the pages or records an export makes.
void logged_exports(benchmark::State& state, core::Job job, bool on, std::int64_t items) {
  folvane::ExportRequest request;
  request.job = std::move(job);
  request.output_path = fs::temp_directory_path() / "folv_export_logging_out.pdf";
  const fs::path data_dir = fs::temp_directory_path() / fmt::format("folv_export_logging.{}", ::getpid());
  fs::remove_all(data_dir);
  folvane::SilentProgress sink;
  {
    std::optional<QuietStderr> quiet;
    std::optional<folvane::LogGuard> guard;
    if (on) {
      quiet.emplace();
      auto installed = folvane::install_logging({.local_data_dir = data_dir});
      if (!installed) {
        quiet.reset();
        state.SkipWithError(installed.error().c_str());
        return;
      }
      guard.emplace(std::move(*installed));
    } else {
      logging_off();
    }
    for (auto _ : state) {
      auto outcome = folvane::run_export(sink, core::Ulid{0, 4}, request);
      if (!outcome) state.SkipWithError(outcome.error().message().c_str());
    }
    guard.reset();  // writes out what is still waiting
    logging_off();
  }
  std::uintmax_t bytes = 0, lines = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folvane::log_dir(data_dir), ec)) {
    bytes += entry.file_size();
    lines += lines_of(entry.path());
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["log_MiB_per_export"] = static_cast<double>(bytes) / runs / (1 << 20);
  state.counters["log_lines_per_export"] = static_cast<double>(lines) / runs;
  state.counters["log_KiB_per_export"] = static_cast<double>(bytes) / runs / 1024;
  state.SetItemsProcessed(state.iterations() * items);
  fs::remove_all(data_dir);
  fs::remove(request.output_path);
}

void BM_ExportLogging(benchmark::State& state) {
  logged_exports(state, fb::booklet_job(fb::sample_input(fb::sample_path(kPages), kPages)), state.range(0) != 0,
                 kPages);
}
BENCHMARK(BM_ExportLogging)
    ->ArgName("logging")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// A data merge of 100,000 records, four tickets a sheet, each with two texts and a QR
// code, logged as the program logs: its log should not grow with the records.
void BM_MergeLogging(benchmark::State& state) {
  constexpr std::int64_t kRecords = 100'000;
  logged_exports(state, fb::vdp_cells_job(kRecords), true, kRecords);
}
BENCHMARK(BM_MergeLogging)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
