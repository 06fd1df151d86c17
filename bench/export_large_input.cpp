// Exporting one large input whole: a booklet of letter pages, all showing one embedded
// font and one image, as PDF/X-4 with corner crop marks on every sheet side, and the same
// pages 1-up as PDF 1.7, and one page placed as many times 1-up (a repeated page should cost
// no more than distinct ones), at 10,000 and 100,000 pages (1,000,000 with FOLV_BENCH_MILLION
// set: 390 MB of input, not for CI). The input's page tree is in nodes of a hundred pages;
// the booklet is exported too from the same pages under one node of all the pages, as most
// writers make it, with the time and memory of adding that file as an input. Each run
// prints the export's time and the peak resident memory, beside a qpdf page copy of the
// same file (past 100,000 pages, of the 100,000-page file of the same tree) and the
// pikepdf booklet script where pikepdf is installed, each a whole process of its own timed
// in the same run.
// add_large_input times adding the input alone, from either tree.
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

// How a generated input's page tree holds its pages: in nodes of a hundred pages; in one
// node of all the pages, as most writers make it; or one page object listed `pages` times
// in one node.
enum class Tree { Balanced, Flat, Listed };

// `pages` letter pages in a classic file, written straight through a buffer so that it is
// never held whole and takes time linear in the pages: each page's own content stream, one
// embedded TrueType font and one image shared by all, the page tree shaped by `tree`.
void write_large_input(const fs::path& path, std::uint32_t pages, Tree tree) {
  std::ofstream out(path, std::ios::binary);
  std::string buffer;
  std::uint64_t flushed = 0;
  std::vector<std::uint64_t> offsets;
  const auto flush = [&] {
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    flushed += buffer.size();
    buffer.clear();
  };
  const auto put = [&]<class... Args>(fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(std::back_inserter(buffer), format, std::forward<Args>(args)...);
    if (buffer.size() >= (1u << 20)) flush();
  };
  const auto object = [&](std::uint32_t number) {
    if (offsets.size() < number + 1) offsets.resize(number + 1);
    offsets[number] = flushed + buffer.size();
    put("{} 0 obj\n", number);
  };
  const auto stream = [&](std::uint32_t number, std::string_view dict, std::string_view data) {
    object(number);
    put("<< {} /Length {} >>\nstream\n{}\nendstream\nendobj\n", dict, data.size(), data);
  };
  const std::uint32_t first_page = 7;
  const std::uint32_t distinct = tree == Tree::Listed ? 1 : pages;
  const std::uint32_t first_node = first_page + 2 * distinct;
  const std::uint32_t nodes = tree == Tree::Balanced ? (pages + 99) / 100 : 0;
  put("%PDF-1.7\n");
  object(1);
  put("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += "556 ";
  object(3);
  put("<< /Type /Font /Subtype /TrueType /BaseFont /Roboto /FirstChar 32 /LastChar 126 /Widths [{}] "
      "/Encoding /WinAnsiEncoding /FontDescriptor 5 0 R >>\nendobj\n",
      widths);
  std::string samples;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) samples += {static_cast<char>(x * 4), static_cast<char>(y * 4), '\x40', '\0'};
  }
  stream(4, "/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
         samples);
  object(5);
  put("<< /Type /FontDescriptor /FontName /Roboto /Flags 32 /FontBBox [-737 -271 1176 1056] /ItalicAngle 0 "
      "/Ascent 928 /Descent -244 /CapHeight 711 /StemV 80 /FontFile2 6 0 R >>\nendobj\n");
  const auto font = folv::sheet::builtin_font_data();
  stream(6, fmt::format("/Length1 {}", font.size()),
         std::string_view(reinterpret_cast<const char*>(font.data()), font.size()));
  std::string content;
  for (std::uint32_t page = 0; page < distinct; ++page) {
    const std::uint32_t id = first_page + 2 * page;
    object(id);
    put("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
        "/XObject << /Im0 4 0 R >> >> /Contents {} 0 R >>\nendobj\n",
        tree == Tree::Balanced ? first_node + page / 100 : 2, id + 1);
    content.clear();
    fmt::format_to(std::back_inserter(content),
                   "q 200 0 0 200 206 296 cm /Im0 Do Q 0 0 0 1 k 60 60 492 120 re f BT 1 g /F1 24 Tf 80 110 Td "
                   "(Page {}) Tj ET",
                   page + 1);
    stream(id + 1, "", content);
  }
  for (std::uint32_t node = 0; node < nodes; ++node) {
    const std::uint32_t end = std::min(pages, 100 * (node + 1));
    object(first_node + node);
    put("<< /Type /Pages /Parent 2 0 R /Kids [");
    for (std::uint32_t page = 100 * node; page < end; ++page) put("{} 0 R ", first_page + 2 * page);
    put("] /Count {} >>\nendobj\n", end - 100 * node);
  }
  object(2);
  put("<< /Type /Pages /Kids [");
  for (std::uint32_t kid = 0; kid < (tree == Tree::Balanced ? nodes : pages); ++kid) {
    put("{} 0 R ", tree == Tree::Balanced ? first_node + kid : tree == Tree::Flat ? first_page + 2 * kid : first_page);
  }
  put("] /Count {} >>\nendobj\n", pages);
  const std::uint64_t xref = flushed + buffer.size();
  put("xref\n0 {}\n0000000000 65535 f \n", offsets.size());
  for (std::size_t number = 1; number < offsets.size(); ++number) put("{:010} 00000 n \n", offsets[number]);
  put("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size(), xref);
  flush();
}

fs::path large_input(std::uint32_t pages, Tree tree = Tree::Balanced) {
  const fs::path path = fs::temp_directory_path() /
                        fmt::format("folv_large_{}{}.pdf", pages,
                                    tree == Tree::Flat     ? "_flat"
                                    : tree == Tree::Listed ? "_listed"
                                                           : "");
  if (!fs::exists(path)) {
    const auto start = std::chrono::steady_clock::now();
    write_large_input(path, pages, tree);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "input: %s (%.0f MB, written in %.1f s)\n", path.c_str(),
                 static_cast<double>(fs::file_size(path)) / 1e6, took.count());
  }
  return path;
}

struct Run {
  double seconds = 0;
  // User and system time: on a shared machine the wall time says more of the load.
  double cpu_seconds = 0;
  double peak_mib = 0;
};

std::string described(const Run& run) {
  return fmt::format("{:.2f} s ({:.2f} s CPU), {:.0f} MiB", run.seconds, run.cpu_seconds, run.peak_mib);
}

double seconds_of(const struct timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// What a child process ended with: its wall and CPU time and its peak resident memory;
// none when it failed.
std::optional<Run> wait_for(pid_t child, std::chrono::steady_clock::time_point start) {
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // qpdf exits with 3 after warnings.
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) return std::nullopt;
  return Run{took.count(), seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime),
             static_cast<double>(usage.ru_maxrss) / 1024};
}

// A peer stops at this much address space: a page copy of a million pages would take
// more memory than the machine shares out.
constexpr rlim_t kPeerMemory = rlim_t{6} << 30;
constexpr std::uint32_t kPeerPages = 100'000;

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
// again and again.
enum class Layout { BookletPdfX4CropMarks, OneUp, OneUpRepeated };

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
  const fs::path input = layout == Layout::OneUpRepeated ? large_input(1) : large_input(pages, tree);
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
    return fmt::format(" | {} {}", name, described(*run));
  };
  std::string line = fmt::format("{} pages {}{}: ours {} peak", pages,
                                 layout == Layout::OneUp           ? "1-up"
                                 : layout == Layout::OneUpRepeated ? "1-up of one page repeated"
                                                                   : "booklet PDF/X-4 crop marks",
                                 tree == Tree::Flat     ? ", flat page tree"
                                 : tree == Tree::Listed ? " of one page object listed again"
                                                        : "",
                                 described(*ours));
  // Past 100,000 pages qpdf's copy takes longer than the machine can spare (20 minutes
  // for a flat million): the peer copies the same tree of 100,000 pages instead.
  const std::uint32_t peer_pages = std::min(pages, kPeerPages);
  const fs::path peer_input = peer_pages == pages ? input : large_input(peer_pages, tree);
  line += peer(peer_pages == pages ? "qpdf page copy" : fmt::format("qpdf page copy of {} pages", peer_pages),
               {"qpdf", "--empty", "--pages", peer_input.string(), "--", copy.string()});
  if (layout == Layout::BookletPdfX4CropMarks && tree == Tree::Balanced && has_pikepdf()) {
    const fs::path script = fs::path(__FILE__).parent_path() / "peers" / "pikepdf_booklet.py";
    line += peer("pikepdf booklet", {kPython, script.string(), input.string(), copy.string()});
  }
  if (tree == Tree::Flat) {
    const std::optional<Run> added = add_input(input);
    line += added ? fmt::format(" | input_add {}", described(*added))
                  : std::string(" | input_add failed");
    if (added) state.counters["input_add_MiB"] = added->peak_mib;
  }
  std::fprintf(stderr, "%s\noutput: %s\n", line.c_str(), request.output_path.c_str());
  state.counters["seconds"] = ours->seconds;
  state.counters["peak_MiB"] = ours->peak_mib;
}

// Adding the input alone, from its tree in nodes of a hundred pages or in one node: the
// time and peak memory of the child process that adds it.
void add_large_input(benchmark::State& state, Tree tree) {
  const auto pages = static_cast<std::uint32_t>(state.range(0));
  const fs::path input = large_input(pages, tree);
  std::optional<Run> added;
  for (auto _ : state) added = add_input(input);
  if (!added) {
    state.SkipWithError("adding the input failed");
    return;
  }
  std::fprintf(stderr, "%u pages%s: input_add %s peak\n", pages, tree == Tree::Flat ? ", flat page tree" : "",
               described(*added).c_str());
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
BENCHMARK_CAPTURE(export_large, one_up_listed, Layout::OneUp, Tree::Listed)->Apply(page_counts);

}  // namespace

BENCHMARK_MAIN();
