// Exporting a 1,000-page PDF through the whole export run: as 2 × 2 n-up and as a
// saddle-stitched booklet. The generated input stays in the temporary folder (its path
// is printed) so that other tools can be timed on the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "folv/core/job.hpp"
#include "folvane/export/run_export.hpp"
#include "pdf_file.hpp"

namespace {

namespace core = folv::core;

constexpr std::uint32_t kPages = 1000;
constexpr double kPageW = 612, kPageH = 792;

// Every page fills 60 rectangles and shows a line of text in a font shared by all pages.
std::string sample_pdf() {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (std::uint32_t page = 0; page < kPages; ++page) {
    std::string content;
    for (int row = 0; row < 10; ++row) {
      for (int column = 0; column < 6; ++column) {
        content += fmt::format("0.{} 0.{} 0.{} 0 k {} {} 80 60 re f\n", (page + row) % 10, (row + column) % 10, column,
                               20 + 95 * column, 40 + 70 * row);
      }
    }
    content += fmt::format("BT /F1 18 Tf 40 760 Td (Page {} of the sample) Tj ET\n", page + 1);
    const std::size_t id = objects.size() + 1;
    kids += fmt::format("{} 0 R ", id);
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents {} 0 R >>",
        id + 1));
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}endstream", content.size(), content));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, kPages);

  return folv::pdf::testing::pdf_from_objects(objects);
}

const std::filesystem::path& sample_path() {
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() / "folv_export_1000.pdf";
    folv::pdf::testing::write_bytes(p, sample_pdf());
    std::fprintf(stderr, "sample: %s\n", p.c_str());
    return p;
  }();
  return path;
}

// Colours passed through, no bleed: the cost measured is planning, embedding and writing.
core::Job sample_job(core::ImpositionKind kind, core::Binding binding, std::optional<core::Duplex> duplex,
                     double sheet_w, double sheet_h) {
  core::Job job;
  job.name = "Benchmark";
  job.sheet.width_pt = sheet_w;
  job.sheet.height_pt = sheet_h;
  job.orientation = core::Orientation::Auto;
  job.imposition.kind = std::move(kind);
  job.imposition.overflow = core::OverflowPolicy::PadBlanks;
  job.binding = std::move(binding);
  job.duplex = duplex;
  job.bleed.mode = core::BleedMode::PerSide;
  job.color.mode = core::ColorMode::PassThrough;
  job.color.flavour = core::PdfFlavour::Pdf17;
  core::Input input;
  input.id = core::Ulid{0, 1};
  input.stored_path = sample_path().string();
  input.filename = sample_path().filename().string();
  input.pages = kPages;
  input.page_size_pt = {kPageW, kPageH};
  job.inputs.push_back(std::move(input));
  return job;
}

void run(benchmark::State& state, const core::Job& job) {
  folvane::ExportRequest request;
  request.job = job;
  request.output_path = std::filesystem::temp_directory_path() / "folv_export_bench_out.pdf";
  folvane::SilentProgress sink;
  for (auto _ : state) {
    auto outcome = folvane::run_export(sink, core::Ulid{0, 2}, request);
    if (!outcome) state.SkipWithError(outcome.error().message().c_str());
  }
  state.SetItemsProcessed(state.iterations() * kPages);
  std::filesystem::remove(request.output_path);
}

void BM_ExportNup2x2(benchmark::State& state) {
  run(state, sample_job(core::imposition::NUp{2, 2}, core::binding::None{}, std::nullopt, 2 * kPageW, 2 * kPageH));
}
BENCHMARK(BM_ExportNup2x2)->Unit(benchmark::kMillisecond);

void BM_ExportSaddleStitchBooklet(benchmark::State& state) {
  run(state, sample_job(core::imposition::Booklet{}, core::binding::SaddleStitch{}, core::Duplex::LongEdge, 2 * kPageW,
                        kPageH));
}
BENCHMARK(BM_ExportSaddleStitchBooklet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
