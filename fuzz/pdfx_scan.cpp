// The PDF/X input scan, with the RGB test of PDF/X-1a.
#include "folv/sheet/pdfx/pdfx_scan.hpp"
#include "driver.hpp"

void folv::fuzz::fuzz_one(std::string_view input) {
  pdf::SourceCache sources;
  (void)sheet::scan_input_for_pdfx(sources, scratch_file(input, ".pdf"), "input.pdf", core::PdfFlavour::PdfX1a, true);
}
