// The spot colour scan of a file whose pages each hold their own resources that share one
// XObject category of many forms, each form with its own Separation: every shared dictionary
// and object is walked once, so the time follows the file's size, not pages × forms. Beside
// it the opening of the same file alone, which the scan begins with.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "folv/color/spot_colors.hpp"
#include "folv/pdf/source.hpp"
#include "pdf_file.hpp"

namespace {

namespace fs = std::filesystem;

// Object 1 the catalogue, 2 the Pages node, 3 the shared XObject category, then the forms,
// then one page and its resources per page.
std::string shared_forms_pdf(int pages, int forms) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  const int first_form = 4;
  const int first_page = first_form + forms;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += fmt::format("{} 0 R ", first_page + 2 * i);
  objects.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));
  std::string category = "<<";
  for (int i = 0; i < forms; ++i) category += fmt::format(" /Fm{} {} 0 R", i, first_form + i);
  objects.push_back(category + " >>");
  for (int i = 0; i < forms; ++i) {
    const std::string data = "/S cs 1 scn 0 0 10 10 re f";
    objects.push_back(fmt::format(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /ColorSpace << /S [/Separation /Spot{} "
        "/DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>] >> >> /Length {} >>\n"
        "stream\n{}\nendstream",
        i % 16, data.size(), data));
  }
  for (int i = 0; i < pages; ++i) {
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources {} 0 R >>",
                                  first_page + 2 * i + 1));
    objects.push_back("<< /XObject 3 0 R /ProcSet [/PDF] >>");
  }
  return folv::pdf::testing::pdf_from_objects(objects);
}

fs::path write_fixture(const benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const int forms = static_cast<int>(state.range(1));
  fs::path path = fs::temp_directory_path() / fmt::format("folv-spot-bench-{}-{}.pdf", pages, forms);
  folv::pdf::testing::write_bytes(path, shared_forms_pdf(pages, forms));
  return path;
}

void finish(benchmark::State& state, const fs::path& path) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["file_mib"] = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.SetItemsProcessed(state.iterations() * state.range(0));
  fs::remove(path);
}

// The opening alone, which the scan starts with: the floor of the scan's time.
void BM_OpenSourcePdf(benchmark::State& state) {
  const fs::path path = write_fixture(state);
  for (auto _ : state) benchmark::DoNotOptimize(folv::pdf::open_source_pdf(path));
  finish(state, path);
}

void BM_SpotColorsSharedForms(benchmark::State& state) {
  const fs::path path = write_fixture(state);
  for (auto _ : state) {
    auto names = folv::color::collect_spot_colors(path);
    if (!names || names->size() != 16) {
      state.SkipWithError(names ? "wrong names" : names.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(names);
  }
  finish(state, path);
}

}  // namespace

BENCHMARK(BM_OpenSourcePdf)
    ->Args({1'000, 500})
    ->Args({10'000, 500})
    ->Args({100'000, 500})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpotColorsSharedForms)
    ->Args({1'000, 500})
    ->Args({10'000, 500})
    ->Args({100'000, 500})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
