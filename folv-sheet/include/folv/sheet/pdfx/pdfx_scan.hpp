// The page-by-page inspection of one PDF input for what PDF/X forbids: RGB colour
// and transparency (PDF/X-1a) and fonts that are not embedded (both flavours).
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folv/core/color_enums.hpp"
#include "folv/core/error.hpp"
#include "folv/pdf/source.hpp"
#include "folv/plan/validation_issue.hpp"
#include "folv/sheet/pdfx/issue_tally.hpp"

namespace folv::sheet {

struct PdfxPageIssue {
  std::string message;
  std::uint32_t page = 0;  // from 1
  std::optional<plan::ValidationIssueKind> kind;
};

// The findings of one file: the first few whole, the rest counted by kind.
using PdfxFindings = IssueTally<PdfxPageIssue>;

// What the scan of one page object found, whatever its page numbers.
struct PdfxPageFindings {
  std::vector<std::string> rgb;  // where RGB was found
  bool transparency = false;
  std::vector<std::string> unembedded_fonts;

  bool empty() const { return rgb.empty() && !transparency && unembedded_fonts.empty(); }
};

// The scan of the page objects of one document, a page at a time, for a reader that has
// just read the page and its resources (the export's check, as it makes each form), so
// that the scan walks objects already read. What it learns of the streams the pages share
// points into the document's objects: forget() it whenever the document drops what it read.
class PdfxPageScanner {
 public:
  PdfxPageScanner(core::PdfFlavour flavour, bool check_rgb);
  ~PdfxPageScanner();
  PdfxPageScanner(PdfxPageScanner&&) noexcept;
  PdfxPageScanner& operator=(PdfxPageScanner&&) noexcept;

  // The streams `decoded` names are known to decode (their content was read whole as the
  // page's form was made): they are not decoded again.
  std::expected<PdfxPageFindings, core::CoreError> scan(const pdf::Document& doc, pdf::ObjectId page,
                                                        const std::set<pdf::ObjectId>& decoded = {});
  void forget();

  struct Memory;

 private:
  core::PdfFlavour flavour_;
  bool check_rgb_;
  std::unique_ptr<Memory> memory_;
};

// The scans made by the readers of an export's pages, by file, RGB test and page number,
// for the preflight that follows, so that it reads only the pages nobody read before it.
// Safe to share between threads.
class PdfxPageRecord {
 public:
  using Scan = std::expected<PdfxPageFindings, core::CoreError>;

  void add(const std::filesystem::path& path, bool check_rgb, std::uint32_t page, Scan scan);
  bool contains(const std::filesystem::path& path, bool check_rgb, std::uint32_t page) const;
  // The scan of the page, when one was recorded.
  std::optional<Scan> find(const std::filesystem::path& path, bool check_rgb, std::uint32_t page) const;
  // Whether a page recorded has a finding or failed its scan: the preflight will fail.
  bool failed() const { return failed_.load(std::memory_order_acquire); }

 private:
  struct File {
    std::vector<bool> scanned;              // a bit a page
    std::map<std::uint32_t, Scan> notable;  // the scans with findings or a failure
  };

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, bool>, File> files_;
  std::atomic<bool> failed_{false};
};

// Walks every page's resources and what they reach (forms, patterns, Type 3 fonts,
// soft-mask groups), checks that image and form streams decode, and collects the
// findings in page order (the RGB finding of a page names every object found in RGB,
// spot colours with an RGB alternate included). Any malformed structure fails the whole
// scan with a Pdf error; `check_rgb` asks for the RGB test of PDF/X-1a. The file is read
// through `sources`, once for all who share it, its streams decoded within `budget` when
// it is opened here. `cancelled`, when given, is asked before each page and by the read;
// once it answers true the scan ends with a Cancelled error. A page that `scanned` holds
// (by `path`) is not read again: its recorded scan stands for it.
std::expected<PdfxFindings, core::CoreError> scan_input_for_pdfx(
    pdf::SourceCache& sources, const std::filesystem::path& path, std::string_view display_name,
    core::PdfFlavour flavour, bool check_rgb, const std::function<bool()>& cancelled = {},
    const std::shared_ptr<pdf::DecodeBudget>& budget = {}, const PdfxPageRecord* scanned = nullptr);

// The same scan of a document already open; `path` names it in messages.
std::expected<PdfxFindings, core::CoreError> scan_source_for_pdfx(
    pdf::SourceDoc& source, const std::filesystem::path& path, std::string_view display_name, core::PdfFlavour flavour,
    bool check_rgb, const std::function<bool()>& cancelled = {}, const PdfxPageRecord* scanned = nullptr);

}  // namespace folv::sheet
