// Exporting one large input whole: a booklet of letter pages, all showing one embedded
// font and one image, as PDF/X-4 with corner crop marks on every sheet side, and the same
// pages 1-up as PDF 1.7, and one page placed as many times 1-up (a repeated page should cost
// no more than distinct ones), at 10,000 and 100,000 pages (1,000,000 with FOLV_BENCH_MILLION
// set: 370 MB of input, not for CI). The input's page tree is in nodes of a hundred pages;
// the booklet is exported too from qpdf's page copy of it, whose tree is one node of all
// the pages, as most writers make it, with the time and memory of adding that file as an
// input. Each run prints the export's time and the peak resident memory, beside a qpdf
// page copy of the same file (and the pikepdf booklet script where pikepdf is installed),
// each a whole process of its own timed in the same run. add_large_input times adding the
// input alone, from either tree.
// The inputs and the last output stay in the temporary folder (their paths are printed).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "export_fixture.hpp"
#include "folvane/export/run_export.hpp"
#include "folvane/inputs/ingest.hpp"

namespace {

namespace core = folv::core;
namespace fb = folv::bench;
namespace fs = std::filesystem;

// `pages` letter pages in a classic file, written piece by piece so that it is never
// held whole: each page's own content stream, one embedded TrueType font and one image
// shared by all, the page tree in nodes of a hundred pages. `listed`: one such page, listed
// `pages` times in the one node of the tree.
void write_large_input(const fs::path& path, std::uint32_t pages, bool listed = false) {
  std::ofstream out(path, std::ios::binary);
  std::uint64_t at = 0;
  std::vector<std::uint64_t> offsets;
  const auto put = [&](std::string_view text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    at += text.size();
  };
  const auto object = [&](std::uint32_t number, std::string_view body) {
    if (offsets.size() < number + 1) offsets.resize(number + 1);
    offsets[number] = at;
    put(fmt::format("{} 0 obj\n", number));
    put(body);
    put("\nendobj\n");
  };
  const auto stream = [](std::string_view dict, std::string_view data) {
    return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dict, data.size(), data);
  };
  const std::uint32_t first_page = 7;
  const std::uint32_t distinct = listed ? 1 : pages;
  const std::uint32_t first_node = first_page + 2 * distinct;
  const std::uint32_t nodes = listed ? 0 : (pages + 99) / 100;
  put("%PDF-1.7\n");
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += "556 ";
  object(3, fmt::format("<< /Type /Font /Subtype /TrueType /BaseFont /Roboto /FirstChar 32 /LastChar 126 /Widths [{}] "
                        "/Encoding /WinAnsiEncoding /FontDescriptor 5 0 R >>",
                        widths));
  std::string samples;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) samples += {static_cast<char>(x * 4), static_cast<char>(y * 4), '\x40', '\0'};
  }
  object(4, stream("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
                   samples));
  object(5,
         "<< /Type /FontDescriptor /FontName /Roboto /Flags 32 /FontBBox [-737 -271 1176 1056] /ItalicAngle 0 "
         "/Ascent 928 /Descent -244 /CapHeight 711 /StemV 80 /FontFile2 6 0 R >>");
  const auto font = folv::sheet::builtin_font_data();
  const std::string_view font_bytes(reinterpret_cast<const char*>(font.data()), font.size());
  object(6, stream(fmt::format("/Length1 {}", font.size()), font_bytes));
  for (std::uint32_t page = 0; page < distinct; ++page) {
    const std::uint32_t id = first_page + 2 * page;
    object(id, fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                           "/XObject << /Im0 4 0 R >> >> /Contents {} 0 R >>",
                           listed ? 2 : first_node + page / 100, id + 1));
    object(id + 1, stream("", fmt::format("q 200 0 0 200 206 296 cm /Im0 Do Q 0 0 0 1 k 60 60 492 120 re f BT 1 g "
                                          "/F1 24 Tf 80 110 Td (Page {}) Tj ET",
                                          page + 1)));
  }
  std::string root_kids;
  for (std::uint32_t node = 0; node < nodes; ++node) {
    std::string kids;
    const std::uint32_t end = std::min(pages, 100 * (node + 1));
    for (std::uint32_t page = 100 * node; page < end; ++page) kids += fmt::format("{} 0 R ", first_page + 2 * page);
    object(first_node + node,
           fmt::format("<< /Type /Pages /Parent 2 0 R /Kids [{}] /Count {} >>", kids, end - 100 * node));
    root_kids += fmt::format("{} 0 R ", first_node + node);
  }
  for (std::uint32_t listing = 0; listed && listing < pages; ++listing) root_kids += fmt::format("{} 0 R ", first_page);
  object(2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", root_kids, pages));
  const std::uint64_t xref = at;
  put(fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size()));
  for (std::size_t number = 1; number < offsets.size(); ++number) put(fmt::format("{:010} 00000 n \n", offsets[number]));
  put(fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size(), xref));
}

fs::path large_input(std::uint32_t pages, bool listed = false) {
  const fs::path path = fs::temp_directory_path() / fmt::format("folv_large_{}{}.pdf", pages, listed ? "_listed" : "");
  if (!fs::exists(path)) {
    write_large_input(path, pages, listed);
    std::fprintf(stderr, "input: %s (%.0f MB)\n", path.c_str(), static_cast<double>(fs::file_size(path)) / 1e6);
  }
  return path;
}

struct Run {
  double seconds = 0;
  double peak_mib = 0;
};

// What a child process ended with: its wall time and its peak resident memory; none
// when it failed.
std::optional<Run> wait_for(pid_t child, std::chrono::steady_clock::time_point start) {
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // qpdf exits with 3 after warnings.
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) return std::nullopt;
  return Run{took.count(), static_cast<double>(usage.ru_maxrss) / 1024};
}

// A peer stops at this much address space: a page copy of a million pages would take
// more memory than the machine shares out.
constexpr rlim_t kPeerMemory = rlim_t{6} << 30;

std::optional<Run> run_program(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const struct rlimit cap {kPeerMemory, kPeerMemory};
    ::setrlimit(RLIMIT_AS, &cap);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return wait_for(child, start);
}

// qpdf's page copy of the input of `pages` pages: the same pages under one /Pages node.
std::optional<fs::path> flat_input(std::uint32_t pages) {
  const fs::path path = fs::temp_directory_path() / fmt::format("folv_large_{}_flat.pdf", pages);
  if (fs::exists(path)) return path;
  const fs::path made = fs::temp_directory_path() / fmt::format("folv_large_{}_flat.part.pdf", pages);
  if (!run_program({"qpdf", "--empty", "--pages", large_input(pages).string(), "--", made.string()})) {
    fs::remove(made);
    return std::nullopt;
  }
  fs::rename(made, path);
  std::fprintf(stderr, "input: %s (%.0f MB, one page tree node)\n", path.c_str(),
               static_cast<double>(fs::file_size(path)) / 1e6);
  return path;
}

// `work` in a child process of its own, so that its peak is its own and not what an
// earlier run left in the allocator.
template <class Work>
std::optional<Run> run_child(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) ::_exit(work() ? 0 : 1);
  return wait_for(child, start);
}

// Debian's interpreter, the one its pikepdf package installs into, which a python3
// found first on the PATH may not be.
constexpr const char* kPython = "/usr/bin/python3";

bool has_pikepdf() {
  return std::system(fmt::format("{} -c 'import pikepdf' >/dev/null 2>&1", kPython).c_str()) == 0;
}

// OneUpRepeated: one page placed `pages` times, 1-up, through a page range that lists it
// again and again; OneUpListed: the pages of a file whose page tree lists one page object
// `pages` times, 1-up.
enum class Layout { BookletPdfX4CropMarks, OneUp, OneUpRepeated, OneUpListed };

core::Job large_job(const fs::path& input, std::uint32_t pages, Layout layout) {
  core::Input record = fb::sample_input(input, layout == Layout::OneUpRepeated ? 1 : pages);
  if (layout == Layout::OneUpRepeated) {
    record.page_range.reserve(2 * std::size_t{pages});
    for (std::uint32_t i = 0; i < pages; ++i) record.page_range += i == 0 ? "1" : ",1";
  }
  if (layout != Layout::BookletPdfX4CropMarks) {
    return fb::sample_job(std::move(record), core::imposition::NUp{1, 1}, core::binding::None{}, std::nullopt,
                          fb::kPageW + 72, fb::kPageH + 72);
  }
  return fb::pdfx4_with_crop_marks(fb::booklet_job(std::move(record)));
}

enum class Tree { Balanced, Flat };

// Adding `input` as the application does (copied into a cache folder of the temporary
// folder, hashed and measured), in a child process of its own.
std::optional<Run> add_input(const fs::path& input) {
  const fs::path cache = fs::temp_directory_path() / "folv_large_cache";
  auto run = run_child([&] {
    auto added = folvane::stage_input(input, cache);
    if (!added) std::fprintf(stderr, "%s\n", added.error().message().c_str());
    return added.has_value();
  });
  fs::remove_all(cache);
  return run;
}

void export_large(benchmark::State& state, Layout layout, Tree tree) {
  const auto pages = static_cast<std::uint32_t>(state.range(0));
  const std::optional<fs::path> flat = tree == Tree::Flat ? flat_input(pages) : std::nullopt;
  if (tree == Tree::Flat && !flat) {
    state.SkipWithError("qpdf could not make the flat input");
    return;
  }
  const fs::path input = flat                              ? *flat
                         : layout == Layout::OneUpRepeated ? large_input(1)
                                                           : large_input(pages, layout == Layout::OneUpListed);
  folvane::ExportRequest request;
  request.job = large_job(input, pages, layout);
  request.output_path = fs::temp_directory_path() / "folv_large_out.pdf";
  std::optional<Run> ours;
  for (auto _ : state) {
    ours = run_child([&] {
      folvane::SilentProgress sink;
      auto outcome = folvane::run_export(sink, core::Ulid{0, 3}, request);
      if (!outcome) std::fprintf(stderr, "%s\n", outcome.error().message().c_str());
      return outcome.has_value();
    });
  }
  if (!ours) {
    state.SkipWithError("the export failed");
    return;
  }
  const fs::path copy = fs::temp_directory_path() / "folv_large_qpdf.pdf";
  const auto peer = [&](std::string_view name, const std::vector<std::string>& command) {
    const std::optional<Run> run = run_program(command);
    fs::remove(copy);
    if (!run) return fmt::format(" | {} failed (at most {} GiB)", name, kPeerMemory >> 30);
    return fmt::format(" | {} {:.2f} s, {:.0f} MiB", name, run->seconds, run->peak_mib);
  };
  std::string line = fmt::format("{} pages {}{}: ours {:.2f} s, {:.0f} MiB peak", pages,
                                 layout == Layout::OneUp           ? "1-up"
                                 : layout == Layout::OneUpRepeated ? "1-up of one page repeated"
                                 : layout == Layout::OneUpListed   ? "1-up of one page object listed again"
                                                                   : "booklet PDF/X-4 crop marks",
                                 tree == Tree::Flat ? ", flat page tree" : "", ours->seconds, ours->peak_mib);
  line += peer("qpdf page copy", {"qpdf", "--empty", "--pages", input.string(), "--", copy.string()});
  if (layout == Layout::BookletPdfX4CropMarks && tree == Tree::Balanced && has_pikepdf()) {
    const fs::path script = fs::path(__FILE__).parent_path() / "peers" / "pikepdf_booklet.py";
    line += peer("pikepdf booklet", {kPython, script.string(), input.string(), copy.string()});
  }
  if (tree == Tree::Flat) {
    const std::optional<Run> added = add_input(input);
    line += added ? fmt::format(" | input_add {:.2f} s, {:.0f} MiB", added->seconds, added->peak_mib)
                  : std::string(" | input_add failed");
    if (added) state.counters["input_add_MiB"] = added->peak_mib;
  }
  std::fprintf(stderr, "%s\noutput: %s\n", line.c_str(), request.output_path.c_str());
  state.counters["seconds"] = ours->seconds;
  state.counters["peak_MiB"] = ours->peak_mib;
}

// Adding the input alone, from its tree in nodes of a hundred pages or from qpdf's copy of
// it under one node: the time and peak memory of the child process that adds it.
void add_large_input(benchmark::State& state, Tree tree) {
  const auto pages = static_cast<std::uint32_t>(state.range(0));
  const std::optional<fs::path> input = tree == Tree::Flat ? flat_input(pages) : large_input(pages);
  if (!input) {
    state.SkipWithError("qpdf could not make the flat input");
    return;
  }
  std::optional<Run> added;
  for (auto _ : state) added = add_input(*input);
  if (!added) {
    state.SkipWithError("adding the input failed");
    return;
  }
  std::fprintf(stderr, "%u pages%s: input_add %.2f s, %.0f MiB peak\n", pages,
               tree == Tree::Flat ? ", flat page tree" : "", added->seconds, added->peak_mib);
  state.counters["seconds"] = added->seconds;
  state.counters["peak_MiB"] = added->peak_mib;
}

void page_counts(benchmark::internal::Benchmark* bench) {
  bench->Arg(10'000)->Arg(100'000);
  if (std::getenv("FOLV_BENCH_MILLION") != nullptr) bench->Arg(1'000'000);
  bench->Iterations(1)->Unit(benchmark::kSecond);
}

BENCHMARK_CAPTURE(export_large, booklet_pdfx4_crop_marks, Layout::BookletPdfX4CropMarks, Tree::Balanced)
    ->Apply(page_counts);
BENCHMARK_CAPTURE(export_large, booklet_pdfx4_crop_marks_flat, Layout::BookletPdfX4CropMarks, Tree::Flat)
    ->Apply(page_counts);
BENCHMARK_CAPTURE(add_large_input, flat, Tree::Flat)->Apply(page_counts);
BENCHMARK_CAPTURE(add_large_input, balanced, Tree::Balanced)->Apply(page_counts);
BENCHMARK_CAPTURE(export_large, one_up, Layout::OneUp, Tree::Balanced)->Apply(page_counts);
BENCHMARK_CAPTURE(export_large, one_up_repeated, Layout::OneUpRepeated, Tree::Balanced)->Apply(page_counts);
BENCHMARK_CAPTURE(export_large, one_up_listed, Layout::OneUpListed, Tree::Balanced)->Apply(page_counts);

}  // namespace

BENCHMARK_MAIN();
