// The error of every SVG operation: loading, checking, converting.
#pragma once

#include <filesystem>
#include <string>

namespace folv::sheet {

class SvgError {
 public:
  enum class Kind {
    Read,
    Parse,
    NoUsableSize,
    FontFamily,
    ExternalImage,
    VectorConversion,
    SpreadMethod,
    Rasterization,
    PdfAssembly,
    // Characters of the text that no font of the machine has.
    NoFontForCharacters,
    // The renderer refuses to draw the document, whatever the road.
    Drawing,
    // The renderer's module cannot be loaded.
    Renderer,
  };

  // `detail` is the system's, loader's, parser's or converter's text, the family, the reference
  // as written, the spread method's name or the characters (quoted, with their codes),
  // by kind.
  SvgError(Kind kind, std::filesystem::path path, std::string detail)
      : kind_(kind), path_(std::move(path)), detail_(std::move(detail)) {}
  static SvgError no_usable_size(std::filesystem::path path, float width, float height);

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string message() const;

 private:
  Kind kind_;
  std::filesystem::path path_;
  std::string detail_;
  float width_ = 0;
  float height_ = 0;
};

}  // namespace folv::sheet
