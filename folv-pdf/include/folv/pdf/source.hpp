// Source PDFs: reading them, keeping them per caller, and their page boxes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "folv/pdf/document.hpp"
#include "folv/pdf/error.hpp"
#include "folv/pdf/page_boxes.hpp"
#include "folv/pdf/page_list.hpp"
#include "folv/pdf/reader.hpp"

namespace folv::pdf {

// One opened source document and its pages. A document opened by source_document is read
// on demand: its readers drop what they read with release_loaded() once it counts more
// than kSourceReadBudget. Its page tree's nodes come without their /Kids: `pages` lists them.
struct SourceDoc {
  Document document;
  PageList pages;
};

// A source file under one variant: 0 is a PDF read unchanged; other variants
// name documents generated from the file.
struct SourceKey {
  std::filesystem::path path;
  std::uint8_t variant = 0;

  friend auto operator<=>(const SourceKey&, const SourceKey&) = default;
};

// The documents one caller has opened; never evicts, owned by one thread.
using SourceCache = std::map<SourceKey, SourceDoc>;

// How much of a source document read on demand its readers hold before they drop it.
inline constexpr std::size_t kSourceReadBudget = std::size_t{32} << 20;

// Parses the file as it reads it (nothing of it held whole in memory); a file that is
// not a regular file and a document whose trailer holds /Encrypt are refused, and so is
// one beyond the bound of `options`.
std::expected<Document, SourcePdfError> read_source_pdf(const std::filesystem::path& path,
                                                        const ReadOptions& options = {});

// How many of the first bytes of `file`, a whole file's bytes, hold the revisions
// read_source_pdf reads, when that is fewer than it has: a last revision whose "startxref"
// is damaged is passed over for the one before. None when it reads the whole file. A
// renderer given those bytes draws what the export prints.
std::optional<std::uint64_t> revisions_length(std::string_view file);

// read_source_pdf with its failure as a message.
std::expected<Document, PdfError> open_source_pdf(const std::filesystem::path& path, const ReadOptions& options = {});

// The cached document of `path` (variant 0), opened on first use and read on demand; its
// page tree is read once, to number the pages, for all the documents reading the file as
// it is now (in any cache, on any thread), and shared by them. A failed open leaves no
// entry. A document opened here with `cancelled` stops reading once it answers true: the
// open fails with "cancelled" (naming the file), and so does every look-up after it. The
// streams of a document opened here with `budget` decode within it.
std::expected<SourceDoc*, PdfError> source_document(SourceCache& cache, const std::filesystem::path& path,
                                                    const ReadCancel& cancelled = {},
                                                    const std::shared_ptr<DecodeBudget>& budget = {});

std::expected<PageBoxes, PdfError> source_page_boxes(SourceCache& cache, const std::filesystem::path& path,
                                                     std::uint32_t page);

}  // namespace folv::pdf
