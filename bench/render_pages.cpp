// Rendering every page of a long document, and more documents than the renderer keeps
// open: the resident memory stays flat because pages are closed after each render and
// at most eight documents stay open.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../folv-render/tests/pdf_text.hpp"
#include "folv/render/render_access.hpp"
#include "process_memory.hpp"

namespace {

namespace fs = std::filesystem;
using folv::render::render_with_renderer;

// An A4 document of `pages` pages, each with a red square.
std::string document(int pages) {
  // Slots for objects 1 and 2, filled after the loop because the page tree needs the finished list
  // of kids.
  std::vector<std::string> objects(2);
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    // An object's number is its index plus one. Page i takes 3 + 2i and its content the next
    // number: 3 and 4 for the first page, 5 and 6 for the second. The two push_back calls must
    // keep this order.
    int page = 3 + 2 * i;
    kids += fmt::format("{} 0 R ", page);
    objects.push_back(
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Contents {} 0 R >>", page + 1));
    // The square's lower edge runs from 100 to 599 and then starts again, so its top, at most 699,
    // stays on the page of 841.89.
    std::string content = fmt::format("1 0 0 rg 100 {} 100 100 re f", 100 + i % 500);
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  return folv::render::testing::assemble_pdf(objects);
}

// Owns a new temporary folder and deletes it with its files on destruction, so it must outlive the
// use of the paths that write() returns.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "folv-bench-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, hence the writable buffer.
    path_ = mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(path_); }
  fs::path write(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of this statement, so the bytes are flushed before
    // the path is returned.
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return path_ / name;
  }

 private:
  fs::path path_;
};

// Nothing in these benchmarks resets VmHWM, so the peak also covers building the documents and
// whatever ran earlier in the process.
void report_memory(benchmark::State& state, double rss_before) {
  state.counters["rss_before_kib"] = rss_before;
  state.counters["rss_after_kib"] = folv::bench::status_kib("VmRSS");
  state.counters["peak_rss_kib"] = folv::bench::status_kib("VmHWM");
}

void BM_RenderEveryPageOfALongDocument(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  Folder folder;
  fs::path path = folder.write("long.pdf", document(pages));
  // Besides testing for a renderer, this first render puts its start-up memory into rss_before, so
  // that later growth comes from the loop.
  if (!render_with_renderer(path, 1, 72)) {
    state.SkipWithError("the renderer is unavailable");
    return;
  }
  double rss_before = folv::bench::status_kib("VmRSS");
  for (auto _ : state) {
    for (int page = 1; page <= pages; ++page) {
      auto image = render_with_renderer(path, static_cast<std::uint32_t>(page), 72);
      benchmark::DoNotOptimize(image);
    }
  }
  state.SetItemsProcessed(state.iterations() * pages);
  report_memory(state, rss_before);
}
BENCHMARK(BM_RenderEveryPageOfALongDocument)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_RenderMoreDocumentsThanStayOpen(benchmark::State& state) {
  Folder folder;
  std::vector<fs::path> paths;
  // With at most eight documents open, at least 24 of the 32 have to be opened again in each pass.
  for (int i = 0; i < 32; ++i) paths.push_back(folder.write(fmt::format("doc{}.pdf", i), document(50)));
  if (!render_with_renderer(paths[0], 1, 72)) {
    state.SkipWithError("the renderer is unavailable");
    return;
  }
  double rss_before = folv::bench::status_kib("VmRSS");
  for (auto _ : state) {
    for (const auto& path : paths) {
      auto image = render_with_renderer(path, 1, 72);
      benchmark::DoNotOptimize(image);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(paths.size()));
  report_memory(state, rss_before);
}
BENCHMARK(BM_RenderMoreDocumentsThanStayOpen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
