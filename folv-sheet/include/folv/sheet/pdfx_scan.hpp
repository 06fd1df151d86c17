// The page-by-page inspection of one PDF input for what PDF/X forbids: RGB colour
// and transparency (PDF/X-1a) and fonts that are not embedded (both flavours).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folv/core/color_config.hpp"
#include "folv/core/error.hpp"
#include "folv/pdf/source.hpp"
#include "folv/plan/validation_issue.hpp"
#include "folv/sheet/issue_tally.hpp"

namespace folv::sheet {

struct PdfxPageIssue {
  std::string message;
  std::uint32_t page = 0;  // from 1
  std::optional<plan::ValidationIssueKind> kind;
};

// The findings of one file: the first few whole, the rest counted by kind.
using PdfxFindings = IssueTally<PdfxPageIssue>;

// Walks every page's resources and what they reach (forms, patterns, Type 3 fonts,
// soft-mask groups), checks that image and form streams decode, and collects the
// findings in page order (the RGB finding of a page names every object found in RGB,
// spot colours with an RGB alternate included). Any malformed structure fails the whole
// scan with a Pdf error; `check_rgb` asks for the RGB test of PDF/X-1a. The file is read
// through `sources`, once for all who share it, its streams decoded within `budget` when
// it is opened here. `cancelled`, when given, is asked before each page and by the read;
// once it answers true the scan ends with a Cancelled error.
std::expected<PdfxFindings, core::CoreError> scan_input_for_pdfx(pdf::SourceCache& sources,
                                                                 const std::filesystem::path& path,
                                                                 std::string_view display_name,
                                                                 core::PdfFlavour flavour, bool check_rgb,
                                                                 const std::function<bool()>& cancelled = {},
                                                                 const std::shared_ptr<pdf::DecodeBudget>& budget = {});

// The same scan of a document already open; `path` names it in messages.
std::expected<PdfxFindings, core::CoreError> scan_source_for_pdfx(pdf::SourceDoc& source,
                                                                  const std::filesystem::path& path,
                                                                  std::string_view display_name,
                                                                  core::PdfFlavour flavour, bool check_rgb,
                                                                  const std::function<bool()>& cancelled = {});

}  // namespace folv::sheet
