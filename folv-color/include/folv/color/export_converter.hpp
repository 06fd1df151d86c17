// The colour converter of one export: the embedded pages of its source files converted to the
// output profile in place.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "folv/color/color_settings.hpp"
#include "folv/color/convert_error.hpp"
#include "folv/pdf/object.hpp"

namespace folv::pdf {
class DecodeBudget;
class Spool;
}  // namespace folv::pdf

namespace folv::color {

struct ColorConverter;

// One page of an input as loaded for embedding: the fields the conversion reads and replaces.
struct PageForm {
  std::string content;   // decoded
  pdf::Dictionary dict;  // the form's dictionary, held directly
  std::filesystem::path source_path;
  // The images of a raster input, which the page resources name with null.
  std::vector<std::pair<std::string, pdf::Object>> extra_xobjects;
  // The source objects the page reaches, under their source ids.
  std::vector<std::pair<pdf::ObjectId, pdf::Object>> objects;
};

// A converted image's compressed samples up to this size stay in memory, larger ones go to
// the spool.
inline constexpr std::size_t kSpoolFrom = std::size_t{256} << 10;

// Each object a source file's pages share is converted once, whichever page reaches it first.
class ExportConverter {
 public:
  explicit ExportConverter(std::unique_ptr<ColorConverter> converter);
  ExportConverter(ExportConverter&&) noexcept;
  ExportConverter& operator=(ExportConverter&&) noexcept;
  ~ExportConverter();

  // Where the large converted images go as they are made; none: they are held.
  void set_spool(std::shared_ptr<pdf::Spool> spool);
  // What the streams the conversion decodes count against, with the other readers of the
  // export; none: each stream alone is bounded.
  void set_decode_budget(std::shared_ptr<pdf::DecodeBudget> budget);

  // Converts the page and everything it reaches; after a failure the page is as it was.
  std::expected<void, ConvertError> convert(PageForm& page);

 private:
  std::unique_ptr<ColorConverter> converter_;
};

// The converter over the output profile of `settings`; the mapper's error unchanged.
std::expected<ExportConverter, ConvertError> new_export_converter(ColorSettings settings);

}  // namespace folv::color
