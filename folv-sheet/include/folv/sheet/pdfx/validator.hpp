// The PDF/X rule set an export runs before anything is written: the job's colour
// and bleed settings, the plan, and every PDF input file.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "folv/core/color_enums.hpp"
#include "folv/core/job_fwd.hpp"
#include "folv/pdf/source.hpp"
#include "folv/plan/plan.hpp"
#include "folv/plan/validation_issue.hpp"
#include "folv/sheet/pdfx/issue_tally.hpp"
#include "folv/sheet/pdfx/pdfx_scan.hpp"

namespace folv::sheet {

// The first six output profiles are CMYK, the other three RGB.
bool is_cmyk_profile(core::OutputProfile profile);

// Whether the PDF/X-1a test for RGB colour applies to the input: it goes out unconverted
// under a CMYK output profile.
bool checks_rgb(const core::ColorConfig& color, const core::Input& input);

// "PDF 1.7", "PDF/X-1a" or "PDF/X-4".
std::string_view flavour_label(core::PdfFlavour flavour);

// The validator's findings: the first few of each severity whole, in the order found, the
// rest counted by kind, so that a file of a million faulty pages makes a short list.
using ValidationIssues = IssueTally<plan::ValidationIssue>;

// Never fails: every problem, an unreadable input included, is an issue. Entry i of
// `input_paths` is the file of the job's input i; the list may be shorter. Each input
// is read once into `sources`, which the TrimBox check and the page scan share and
// which the caller keeps for the embedding that follows. `cancelled`, when given, is asked
// before each input and each page it scans, and by the reads of the inputs: once it answers
// true the validator returns at once, with the issues found so far. The inputs opened here
// decode their streams within `budget`. The pages `scanned` holds are not read again.
ValidationIssues validate_pdfx(const plan::Plan& plan, const core::Job& job,
                               const std::vector<std::filesystem::path>& input_paths, pdf::SourceCache& sources,
                               const std::function<bool()>& cancelled = {},
                               const std::shared_ptr<pdf::DecodeBudget>& budget = {},
                               const PdfxPageRecord* scanned = nullptr);

}  // namespace folv::sheet
