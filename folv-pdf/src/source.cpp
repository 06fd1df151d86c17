#include "folv/pdf/source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/scoped_fd.hpp"

namespace folv::pdf {
namespace {

SourcePdfError io_error(int error) { return SourcePdfError::parse(std::system_category().message(error)); }

}  // namespace

std::expected<Document, SourcePdfError> read_source_pdf(const std::filesystem::path& path) {
  ScopedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(io_error(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::unexpected(io_error(errno));
  auto capacity = static_cast<std::size_t>(info.st_size);
  // A file too large for memory is an error of its own, not the end of the program.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[capacity]);
  if (!buffer) return std::unexpected(io_error(ENOMEM));
  std::size_t size = 0;
  while (size < capacity) {
    ssize_t got = ::read(file.get(), buffer.get() + size, capacity - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(io_error(errno));
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  auto document = parse_document(std::string_view(buffer.get(), size), path.filename().string());
  if (!document) return std::unexpected(document.error());
  if (document->trailer.contains("Encrypt")) return std::unexpected(SourcePdfError::encrypted());
  return document;
}

std::expected<Document, PdfError> open_source_pdf(const std::filesystem::path& path) {
  auto document = read_source_pdf(path);
  if (document) return std::move(*document);
  if (document.error().kind() == SourcePdfError::Kind::Encrypted) {
    return std::unexpected(PdfError(fmt::format(
        "{}: PDF is encrypted and needs a password; remove the protection and import it again", path.string())));
  }
  return std::unexpected(PdfError(fmt::format("cannot open PDF {}: {}", path.string(), document.error().text())));
}

std::expected<const SourceDoc*, PdfError> source_document(SourceCache& cache, const std::filesystem::path& path) {
  SourceKey key{path, 0};
  if (auto found = cache.find(key); found != cache.end()) return &found->second;
  auto document = open_source_pdf(path);
  if (!document) return std::unexpected(document.error());
  auto pages = page_map(*document);
  auto [entry, inserted] = cache.emplace(std::move(key), SourceDoc{std::move(*document), std::move(pages)});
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
