// Inspecting a PDF whose page tree lists one page 10,000,000 and 50,000,000 times (files
// of 60 and 300 MB, written to the temporary folder and removed after): ingest refuses
// it as beyond the page bound. Each run prints its time and the peak resident memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "folvane/inputs/input_measure.hpp"
#include "process_memory.hpp"

namespace {

namespace fb = folv::bench;

// Object 2's /Kids names page 3 `kids` times; written piece by piece so that the file
// is never held whole.
void write_listing_file(const std::filesystem::path& path, std::uint64_t kids) {
  std::ofstream out(path, std::ios::binary);
  std::uint64_t at = 0;
  const auto put = [&](const std::string& text) {
    out << text;
    at += text.size();
  };
  std::uint64_t offsets[3];
  put("%PDF-1.7\n");
  offsets[0] = at;
  put("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  offsets[1] = at;
  put("2 0 obj\n<< /Type /Pages /Kids [");
  std::string chunk;
  for (int i = 0; i < 100'000; ++i) chunk += "3 0 R ";
  for (std::uint64_t written = 0; written < kids; written += 100'000) {
    put(kids - written >= 100'000 ? chunk : chunk.substr(0, 6 * (kids - written)));
  }
  put("] >>\nendobj\n");
  offsets[2] = at;
  put("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n");
  const std::uint64_t xref = at;
  put("xref\n0 4\n0000000000 65535 f \n");
  for (std::uint64_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
    put(line);
  }
  put("trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
}

void BM_InspectListedPages(benchmark::State& state) {
  const auto kids = static_cast<std::uint64_t>(state.range(0));
  const auto path = std::filesystem::temp_directory_path() / "folv_page_tree_bound.pdf";
  write_listing_file(path, kids);
  double peak_mib = 0;
  for (auto _ : state) {
    const fb::PeakAbove peak;
    const auto start = std::chrono::steady_clock::now();
    auto inspection = folvane::inspect_pdf("listed.pdf", path);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    peak_mib = peak.mib();
    std::fprintf(stderr, "%llu listed pages (%.0f MB): %.2f s, peak %.0f MiB: %s\n",
                 static_cast<unsigned long long>(kids), static_cast<double>(std::filesystem::file_size(path)) / 1e6,
                 took.count(), peak_mib, inspection ? "accepted" : inspection.error().message().c_str());
  }
  state.counters["peak_MiB"] = peak_mib;
  std::filesystem::remove(path);
}

BENCHMARK(BM_InspectListedPages)->Arg(10'000'000)->Arg(50'000'000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
