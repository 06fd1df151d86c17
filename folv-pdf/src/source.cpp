#include "folv/pdf/source.hpp"

#include <fmt/format.h>

#include "folv/pdf/numbered_source.hpp"
#include "folv/io/regular_file.hpp"
#include "cross_reference.hpp"
#include "numbered_parse.hpp"
#include "paged_parse.hpp"

namespace folv::pdf {
namespace {

// Why a document read from a file cannot be used: it needs a password, or its trailer
// names no catalog.
std::expected<void, SourcePdfError> check_usable(const Document& document) {
  if (document.trailer.contains("Encrypt")) return std::unexpected(SourcePdfError::encrypted());
  if (!document.trailer.contains("Root")) {
    return std::unexpected(SourcePdfError::parse("the trailer has no /Root: the file names no document catalog"));
  }
  return {};
}

}  // namespace

std::expected<Document, SourcePdfError> read_source_pdf(const std::filesystem::path& path, const ReadOptions& options) {
  auto file = io::open_regular_file(path);
  if (!file) return std::unexpected(SourcePdfError::parse(file.error().message()));
  auto document = parse_document_file(std::move(file->fd), path.filename().string(), options);
  if (!document) return std::unexpected(document.error());
  if (auto usable = check_usable(*document); !usable) return std::unexpected(usable.error());
  return document;
}

std::optional<std::uint64_t> revisions_length(std::string_view file) { return passed_over_revision_start(file); }

std::expected<Document, SourcePdfError> read_numbered_source(const std::filesystem::path& path, std::uint64_t max_pages,
                                                             const PageVisitor& visit) {
  auto file = io::open_regular_file(path);
  if (!file) return std::unexpected(SourcePdfError::parse(file.error().message()));
  auto document = parse_numbered_file(std::move(file->fd), path.filename().string(), max_pages, visit);
  if (!document) return std::unexpected(document.error());
  if (auto usable = check_usable(*document); !usable) return std::unexpected(usable.error());
  return document;
}

namespace {

// The failure to read `path` as a message.
PdfError open_error(const std::filesystem::path& path, const SourcePdfError& error) {
  if (error.kind() == SourcePdfError::Kind::Encrypted) {
    return PdfError(fmt::format("{}: PDF is encrypted and needs a password; remove the protection and import it again",
                                path.string()));
  }
  return PdfError(fmt::format("cannot open PDF {}: {}", path.string(), error.text()));
}

// The source document of `path` read on demand, its pages numbered through the tree it
// shares with the other documents of the file.
std::expected<SourceDoc, SourcePdfError> read_paged_source(const std::filesystem::path& path,
                                                           const ReadCancel& cancelled) {
  auto file = io::open_regular_file(path);
  if (!file) return std::unexpected(SourcePdfError::parse(file.error().message()));
  SourceDoc source;
  auto document = parse_paged_file(std::move(file->fd), path.filename().string(), cancelled, source.pages);
  if (!document) return std::unexpected(document.error());
  if (auto usable = check_usable(*document); !usable) return std::unexpected(usable.error());
  source.document = std::move(*document);
  return source;
}

}  // namespace

std::expected<Document, PdfError> open_source_pdf(const std::filesystem::path& path, const ReadOptions& options) {
  auto document = read_source_pdf(path, options);
  if (!document) return std::unexpected(open_error(path, document.error()));
  return std::move(*document);
}

std::expected<SourceDoc*, PdfError> source_document(SourceCache& cache, const std::filesystem::path& path,
                                                    const ReadCancel& cancelled,
                                                    const std::shared_ptr<DecodeBudget>& budget) {
  SourceKey key{path, 0};
  if (auto found = cache.find(key); found != cache.end()) return &found->second;
  auto source = read_paged_source(path, cancelled);
  if (!source) return std::unexpected(open_error(path, source.error()));
  source->document.set_decode_budget(budget);
  return &cache.emplace(std::move(key), std::move(*source)).first->second;
}

std::expected<PageBoxes, PdfError> source_page_boxes(SourceCache& cache, const std::filesystem::path& path,
                                                     std::uint32_t page) {
  auto source = source_document(cache, path);
  if (!source) return std::unexpected(source.error());
  const auto id = (*source)->pages.find(page);
  if (!id) return std::unexpected(PdfError(fmt::format("page {} not found in {}", page, path.string())));
  return resolve_page_boxes((*source)->document, *id, fmt::format("page {} of {}", page, path.string()));
}

}  // namespace folv::pdf
