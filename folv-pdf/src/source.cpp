#include "folv/pdf/source.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "folv/pdf/numbered_source.hpp"
#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/regular_file.hpp"
#include "numbered_parse.hpp"

namespace folv::pdf {

std::expected<Document, SourcePdfError> read_source_pdf(const std::filesystem::path& path, const ReadOptions& options) {
  auto file = open_regular_file(path);
  if (!file) return std::unexpected(SourcePdfError::parse(file.error().message()));
  auto document = parse_document_file(std::move(file->fd), path.filename().string(), options);
  if (!document) return std::unexpected(document.error());
  if (document->trailer.contains("Encrypt")) return std::unexpected(SourcePdfError::encrypted());
  return document;
}

std::expected<Document, SourcePdfError> read_numbered_source(const std::filesystem::path& path, std::uint64_t max_pages,
                                                             const PageVisitor& visit) {
  auto file = open_regular_file(path);
  if (!file) return std::unexpected(SourcePdfError::parse(file.error().message()));
  auto document = parse_numbered_file(std::move(file->fd), path.filename().string(), max_pages, visit);
  if (!document) return std::unexpected(document.error());
  if (document->trailer.contains("Encrypt")) return std::unexpected(SourcePdfError::encrypted());
  return document;
}

std::expected<Document, PdfError> open_source_pdf(const std::filesystem::path& path, const ReadOptions& options) {
  auto document = read_source_pdf(path, options);
  if (document) return std::move(*document);
  if (document.error().kind() == SourcePdfError::Kind::Encrypted) {
    return std::unexpected(PdfError(fmt::format(
        "{}: PDF is encrypted and needs a password; remove the protection and import it again", path.string())));
  }
  return std::unexpected(PdfError(fmt::format("cannot open PDF {}: {}", path.string(), document.error().text())));
}

std::expected<SourceDoc*, PdfError> source_document(SourceCache& cache, const std::filesystem::path& path,
                                                    const ReadCancel& cancelled,
                                                    const std::shared_ptr<DecodeBudget>& budget) {
  SourceKey key{path, 0};
  if (auto found = cache.find(key); found != cache.end()) return &found->second;
  auto document = open_source_pdf(path, {.scope = ReadScope::OnDemand, .cancelled = cancelled});
  if (!document) return std::unexpected(document.error());
  document->set_decode_budget(budget);
  auto pages = page_map(*document);
  document->release_loaded();
  std::vector<ObjectId> ids;
  ids.reserve(pages.size());
  for (const auto& [number, id] : pages) ids.push_back(id);
  std::ranges::sort(ids);
  std::set<ObjectId> listed_again;
  for (std::size_t i = 1; i < ids.size(); ++i) {
    if (ids[i] == ids[i - 1]) listed_again.insert(ids[i]);
  }
  auto [entry, inserted] =
      cache.emplace(std::move(key), SourceDoc{std::move(*document), std::move(pages), std::move(listed_again)});
  return &entry->second;
}

std::expected<PageBoxes, PdfError> source_page_boxes(SourceCache& cache, const std::filesystem::path& path,
                                                     std::uint32_t page) {
  auto source = source_document(cache, path);
  if (!source) return std::unexpected(source.error());
  auto found = (*source)->pages.find(page);
  if (found == (*source)->pages.end()) {
    return std::unexpected(PdfError(fmt::format("page {} not found in {}", page, path.string())));
  }
  return resolve_page_boxes((*source)->document, found->second, fmt::format("page {} of {}", page, path.string()));
}

}  // namespace folv::pdf
