/*
 * Builds ingest failures through named factories and turns them into display text on demand. Each
 * factory fixes the kind and fills just the fields that kind needs; `message` then switches on the
 * kind and reads the same fields back. A factory and its case in the switch therefore have to
 * change together, above all in what `detail_` holds.
 */
#include "folvane/inputs/ingest_error.hpp"

#include <utility>

#include <fmt/format.h>

#include "folvane/files/path_text.hpp"

namespace folvane {

// The path is stored as display text, with invalid bytes already replaced, so it may no longer
// open the file. `detail_` depends on the kind: a bare extension, a cause, or a whole message.
IngestError::IngestError(Kind kind, const std::filesystem::path& path, std::string detail, std::string operation,
                         std::uint32_t page)
    : kind_(kind), path_(path_text(path)), detail_(std::move(detail)), operation_(std::move(operation)), page_(page) {}

IngestError IngestError::not_found(const std::filesystem::path& path) { return {Kind::NotFound, path}; }
IngestError IngestError::not_a_file(const std::filesystem::path& path) { return {Kind::NotAFile, path}; }
IngestError IngestError::svg(const std::filesystem::path& path, std::string svg_error) {
  return {Kind::Svg, path, std::move(svg_error)};
}
IngestError IngestError::unsupported_type(const std::filesystem::path& path, std::string extension) {
  return {Kind::UnsupportedType, path, std::move(extension)};
}
// `operation` must read well after "Cannot": "open" with the cause "Permission denied" gives
// "Cannot open /a/b.pdf: Permission denied".
IngestError IngestError::io(std::string operation, const std::filesystem::path& path, std::string cause) {
  return {Kind::Io, path, std::move(cause), std::move(operation)};
}
IngestError IngestError::pdf_parse(const std::filesystem::path& path, std::string text) {
  return {Kind::PdfParse, path, std::move(text)};
}
IngestError IngestError::encrypted(const std::filesystem::path& path) { return {Kind::Encrypted, path}; }
IngestError IngestError::no_pages(const std::filesystem::path& path) { return {Kind::NoPages, path}; }
// Carries no path, so the text has to name the file itself where that matters.
IngestError IngestError::message_error(std::string text) { return {Kind::Message, {}, std::move(text)}; }
IngestError IngestError::image(const std::filesystem::path& path, std::string text) {
  return {Kind::Image, path, std::move(text)};
}
// The page is printed as given, so callers pass the 1-based number.
IngestError IngestError::page_out_of_range(const std::filesystem::path& path, std::uint32_t page) {
  return {Kind::PageOutOfRange, path, {}, {}, page};
}
IngestError IngestError::changed(const std::filesystem::path& path) { return {Kind::Changed, path}; }
IngestError IngestError::nul_in_path(const std::filesystem::path& path) { return {Kind::NulInPath, path}; }

std::string IngestError::message() const {
  switch (kind_) {
    case Kind::NotFound: return fmt::format("File not found: {}", path_);
    case Kind::NotAFile: return fmt::format("Not a regular file: {}", path_);
    case Kind::Svg: return fmt::format("Cannot import SVG {}: {}", path_, detail_);
    case Kind::UnsupportedType:
      // Without this branch a name with no extension would read "Unsupported file type .: /a/b".
      // The extension is stored without its dot, which the other format adds: "docx" shows as
      // ".docx".
      if (detail_.empty()) return fmt::format("Unsupported file type (no extension): {}", path_);
      return fmt::format("Unsupported file type .{}: {}", detail_, path_);
    case Kind::Io: return fmt::format("Cannot {} {}: {}", operation_, path_, detail_);
    case Kind::PdfParse: return fmt::format("Cannot parse PDF {}: {}", path_, detail_);
    case Kind::Encrypted:
      return fmt::format("{}: PDF is encrypted and needs a password; remove the protection and import it again", path_);
    case Kind::NoPages: return fmt::format("PDF has no pages: {}", path_);
    case Kind::Message: return detail_;
    case Kind::Image: return fmt::format("Cannot read image {}: {}", path_, detail_);
    case Kind::PageOutOfRange: return fmt::format("Page {} is out of range (pages are 1-based): {}", page_, path_);
    case Kind::Changed: return fmt::format("File changed while it was being added; add it again: {}", path_);
    // A NUL is valid UTF-8 and survives the conversion in the constructor, so it is still in
    // `path_` and has to be made visible here.
    case Kind::NulInPath: return nul_in_path_text(path_);
  }
  // Reaching this is undefined behaviour, so a new kind needs its own case above.
  std::unreachable();
}

}  // namespace folvane
