// The error of input ingest, inspection and the page-box requests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace folvane {

class IngestError {
 public:
  enum class Kind : std::uint8_t {
    NotFound,
    NotAFile,
    Svg,
    UnsupportedType,
    Io,
    PdfParse,
    Encrypted,
    NoPages,
    Message,
    Image,
    PageOutOfRange,
    Changed,
    NulInPath,
  };

  static IngestError not_found(const std::filesystem::path& path);
  static IngestError not_a_file(const std::filesystem::path& path);
  // `svg_error` is the SVG loader's display text.
  static IngestError svg(const std::filesystem::path& path, std::string svg_error);
  // `extension` is lower-cased, possibly empty.
  static IngestError unsupported_type(const std::filesystem::path& path, std::string extension);
  // `operation` is one of "read", "create cache dir", "open", "open stage file", "write",
  // "flush", "remove stage file after failure", "remove stage file", "promote cache file".
  static IngestError io(std::string operation, const std::filesystem::path& path, std::string cause);
  static IngestError pdf_parse(const std::filesystem::path& path, std::string text);
  static IngestError encrypted(const std::filesystem::path& path);
  static IngestError no_pages(const std::filesystem::path& path);
  static IngestError message_error(std::string text);
  static IngestError image(const std::filesystem::path& path, std::string text);
  static IngestError page_out_of_range(const std::filesystem::path& path, std::uint32_t page);
  // The file was written to while it was copied.
  static IngestError changed(const std::filesystem::path& path);
  static IngestError nul_in_path(const std::filesystem::path& path);

  Kind kind() const { return kind_; }

  // "File not found: {}", "Cannot {} {}: {}", "PDF has no pages: {}", …
  std::string message() const;

 private:
  IngestError(Kind kind, const std::filesystem::path& path, std::string detail = {}, std::string operation = {},
              std::uint32_t page = 0);

  Kind kind_;
  std::string path_;       // the path the message names, as text
  std::string detail_;     // extension, cause, parse text, image text, SVG text or the bare message
  std::string operation_;  // Io only
  std::uint32_t page_;     // PageOutOfRange only
};

}  // namespace folvane
