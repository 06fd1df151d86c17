// One of the decode budget's two full-size bombs exported as PDF/X-1a with its colours
// converted to CMYK, or with --proof as PDF 1.7 passed through behind the proof overview,
// the address space capped at 3 GiB as the tests cap it: wall and CPU time, peak resident
// memory and address space, and how the export ended, on one line. The form bomb draws a
// form whose content inflates to 1908 MiB from 2 MB; the content bomb is a page whose own
// content inflates, twice over, to 1100 MiB from 3 KB.
//   export_bomb [--proof] form|content
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "deflate_bomb.hpp"
#include "export_fixture.hpp"
#include "folv/pdf/flate.hpp"
#include "folvane/export/run_export.hpp"
#include "pdf_file.hpp"
#include "process_memory.hpp"

namespace {

namespace core = folv::core;
namespace fs = std::filesystem;

constexpr std::string_view kUsage = "usage: export_bomb [--proof] form|content\n";

// The bomb's file; its own stream is the page's content or the form's, the other blank.
std::string bomb_pdf(bool form) {
  const std::string blank = "<< /Length 0 >>\nstream\n\nendstream";
  std::string draw = "<< /Length 8 >>\nstream\n/Fm0 Do\nendstream";
  std::string drawn = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length 0 >>\nstream\n\nendstream";
  if (form) {
    const std::string bytes = folv::pdf::testing::deflated_repeats(' ', 1908);
    drawn = fmt::format(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Filter /FlateDecode /Length {} >>\nstream\n{}\nendstream",
        bytes.size(), bytes);
  } else {
    const std::string bytes = *folv::pdf::flate_encode(folv::pdf::testing::deflated_repeats(' ', 1100));
    draw = fmt::format("<< /Filter [/FlateDecode /FlateDecode] /Length {} >>\nstream\n{}\nendstream", bytes.size(),
                       bytes);
  }
  return folv::pdf::testing::pdf_from_objects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /Fm0 5 0 R >> >> /Contents 4 0 "
       "R >>",
       draw, drawn});
}

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  const bool proof = argc == 3 && std::string_view(argv[1]) == "--proof";
  const std::string_view kind = argc == 2 || proof ? argv[argc - 1] : "";
  if (kind != "form" && kind != "content") {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  const fs::path dir = fs::temp_directory_path() / fmt::format("folv_export_bomb_{}", ::getpid());
  fs::create_directories(dir);
  const fs::path input_path = dir / fmt::format("{}-bomb.pdf", kind);
  folv::pdf::testing::write_bytes(input_path, bomb_pdf(kind == "form"));

  core::Input input = folv::bench::sample_input(input_path, 1);
  input.page_size_pt = {100, 100};
  folvane::ExportRequest request;
  // The proof overview's title needs a sheet of some height.
  const double sheet = proof ? 600 : 100;
  request.job = folv::bench::sample_job(std::move(input), core::imposition::NUp{1, 1}, core::binding::None{},
                                        std::nullopt, sheet, sheet);
  if (proof) {
    request.prepend_signature_overview = true;
  } else {
    request.job.color.flavour = core::PdfFlavour::PdfX1a;
    request.job.color.mode = core::ColorMode::Convert;
    request.job.color.output_profile = core::OutputProfile::GenericCmyk;
  }
  request.output_path = dir / "bomb-x1a.pdf";

  const rlimit cap{std::uint64_t{3} << 30, std::uint64_t{3} << 30};
  if (::setrlimit(RLIMIT_AS, &cap) != 0) std::perror("setrlimit");
  folvane::SilentProgress sink;
  const double cpu_before = cpu_seconds();
  const auto started = std::chrono::steady_clock::now();
  const auto outcome = folvane::run_export(sink, core::Ulid{0, 3}, request);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double cpu = cpu_seconds() - cpu_before;
  double load = 0;
  ::getloadavg(&load, 1);
  std::printf("%s bomb%s: %.1f s wall, %.1f s CPU, peak %.0f MiB resident, %.0f MiB address space, load %.1f: %s\n",
              std::string(kind).c_str(), proof ? " with proof" : "", wall, cpu, folv::bench::status_mib("VmHWM"),
              folv::bench::status_mib("VmPeak"), load, outcome ? "done" : outcome.error().message().c_str());
  fs::remove_all(dir);
  return 0;
}
