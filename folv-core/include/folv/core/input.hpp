// The source files of a job: a PDF document or a PNG, JPEG, SVG or TIFF image, with its
// copy in the content cache, its pages and its per-input options; and the replies of
// the commands that add inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folv/core/geometry.hpp"
#include "folv/core/id.hpp"
#include "folv/core/page_sizes.hpp"
#include "folv/core/record.hpp"

namespace folv::core {

enum class InputKind { Pdf, Png, Jpg, Svg, Tiff };

// How an SVG input is put into the output.
enum class SvgEmbedMode {
  VectorPreserve,   // converted to vector content
  Rasterize300Dpi,  // rendered to an image at 300 dpi
};

struct Input {
  InputId id;
  std::string stored_path;  // the copy in the content cache
  std::string filename;     // the last component of the path it was added from
  std::string hash_hex;     // SHA-256 of the file's bytes, lower-case hex
  InputKind kind = InputKind::Pdf;
  std::uint32_t pages = 0;
  std::optional<SvgEmbedMode> svg_embed;  // none for every kind but SVG
  std::optional<Bleed> bleed_override;    // the bleed the pages carry beyond their trim box
  std::string page_range;                 // empty or blank: the job's page range applies
  Size page_size_pt{595.28, 841.89};      // of the first page; every page's when page_sizes_pt is empty
  bool page_size_detected = false;
  PageSizes page_sizes_pt;             // page 1 first
  bool repeat_when_exhausted = false;  // the pages may fill further cells once they run out
  bool color_convert = true;           // converted when the job converts per input
};

// The reply of adding one input.
struct InputAddReply {
  InputId input_id;
  Input input;
};

// A file that adding a batch of inputs could not add.
struct InputAddFailure {
  std::string path;  // as the call received it
  std::string error;
};

struct InputAddBatchReply {
  std::vector<Input> added;
  std::vector<InputAddFailure> failed;
};

// Appends `"key":"<26-character id>"` to an object being written; the caller writes the
// separators around it.
void serialize_id_field(std::string& out, std::string_view key, const Ulid& id);

template <>
struct Enum<InputKind> {
  static constexpr std::string_view name = "InputKind";
  static constexpr std::array variants = {rec::value("Pdf", InputKind::Pdf), rec::value("Png", InputKind::Png),
                                          rec::value("Jpg", InputKind::Jpg), rec::value("Svg", InputKind::Svg),
                                          rec::value("Tiff", InputKind::Tiff)};
};

template <>
struct Enum<SvgEmbedMode> {
  static constexpr std::string_view name = "SvgEmbedMode";
  static constexpr std::array variants = {rec::value("VectorPreserve", SvgEmbedMode::VectorPreserve),
                                          rec::value("Rasterize300Dpi", SvgEmbedMode::Rasterize300Dpi)};
};

template <>
struct Record<Input> {
  static constexpr std::string_view name = "Input";
  static constexpr auto fields = rec::List{
      rec::required("id", &Input::id),
      rec::required("stored_path", &Input::stored_path),
      rec::required("filename", &Input::filename),
      rec::required("hash_hex", &Input::hash_hex),
      rec::required("kind", &Input::kind),
      rec::required("pages", &Input::pages),
      rec::optional("svg_embed", &Input::svg_embed),
      rec::optional("bleed_override", &Input::bleed_override),
      rec::required("page_range", &Input::page_range),
      rec::defaulted("page_size_pt", &Input::page_size_pt),
      rec::defaulted("page_size_detected", &Input::page_size_detected),
      rec::defaulted("page_sizes_pt", &Input::page_sizes_pt),
      rec::defaulted("repeat_when_exhausted", &Input::repeat_when_exhausted),
      rec::defaulted("color_convert", &Input::color_convert),
  };
};
FOLV_CODEC_EXTERN(Input);

template <>
struct Record<InputAddReply> {
  static constexpr std::string_view name = "InputAddReply";
  static constexpr auto fields =
      rec::List{rec::required("input_id", &InputAddReply::input_id), rec::required("input", &InputAddReply::input)};
};
FOLV_CODEC_EXTERN(InputAddReply);

template <>
struct Record<InputAddFailure> {
  static constexpr std::string_view name = "InputAddFailure";
  static constexpr auto fields =
      rec::List{rec::required("path", &InputAddFailure::path), rec::required("error", &InputAddFailure::error)};
};

template <>
struct Record<InputAddBatchReply> {
  static constexpr std::string_view name = "InputAddBatchReply";
  static constexpr auto fields = rec::List{rec::required("added", &InputAddBatchReply::added),
                                           rec::required("failed", &InputAddBatchReply::failed)};
};
FOLV_CODEC_EXTERN(InputAddBatchReply);

}  // namespace folv::core
