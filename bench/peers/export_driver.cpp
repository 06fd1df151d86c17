// The program's side of the peer comparison: stages a PDF or an image as the window's input
// add does and exports it as a saddle-stitched booklet through the whole export run, with
// logging set up as the program sets it up; --pdfx4-crop-marks makes it a PDF/X-4
// export with corner crop marks, --pdfx1a-convert a PDF/X-1a export with every colour
// converted to the generic CMYK profile.
//   export_driver [--pdfx4-crop-marks | --pdfx1a-convert] INPUT OUTPUT.pdf
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "../export_fixture.hpp"
#include "folvane/export/run_export.hpp"
#include "folvane/inputs/ingest.hpp"
#include "folvane/logging/logging.hpp"

int main(int argc, char** argv) {
  const std::string_view option = argc == 4 ? argv[1] : "";
  const bool pdfx4 = option == "--pdfx4-crop-marks";
  const bool convert = option == "--pdfx1a-convert";
  if (argc != 3 && !pdfx4 && !convert) {
    std::fprintf(stderr, "usage: export_driver [--pdfx4-crop-marks | --pdfx1a-convert] INPUT OUTPUT.pdf\n");
    return 2;
  }
  if (argc == 4) ++argv;
  auto logging = folvane::init_logging();
  if (!logging) std::fprintf(stderr, "%s\n", logging.error().c_str());
  auto input = folvane::ingest_input(argv[1]);
  if (!input) {
    std::fprintf(stderr, "%s\n", input.error().c_str());
    return 1;
  }
  folvane::ExportRequest request;
  request.job = folv::bench::booklet_job(std::move(*input));
  if (pdfx4) request.job = folv::bench::pdfx4_with_crop_marks(std::move(request.job));
  if (convert) {
    request.job.color.mode = folv::core::ColorMode::Convert;
    request.job.color.output_profile = folv::core::OutputProfile::GenericCmyk;
    request.job.color.flavour = folv::core::PdfFlavour::PdfX1a;
  }
  request.output_path = std::filesystem::absolute(argv[2]);
  folvane::SilentProgress sink;
  auto outcome = folvane::run_export(sink, folv::core::Ulid::generate(), request);
  if (!outcome) {
    std::fprintf(stderr, "%s\n", outcome.error().message().c_str());
    return 1;
  }
  return 0;
}
