// The manifest's entry for one input of the saved job: the input's id and content hash,
// under which its file lies in the archive, and the settings that travel with it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "folv/core/geometry.hpp"
#include "folv/core/input.hpp"
#include "folv/core/page_sizes.hpp"
#include "folv/core/record.hpp"
#include "folv/project/error.hpp"

namespace folv::project {

struct InputEntry {
  std::string id;    // the input's ULID text, as stored; checked when the entry becomes an input
  std::string hash;  // the input's hash_hex
  std::string filename;
  core::InputKind kind = core::InputKind::Pdf;
  std::uint32_t pages = 0;
  bool rasterize = false;  // the SVG embedding is Rasterize300Dpi; never read back
  std::optional<core::Bleed> bleed_override;
  std::string page_range;
  std::optional<core::SvgEmbedMode> svg_embed;
  std::optional<core::Size> page_size_pt;  // none: not measured
  core::PageSizes page_sizes_pt;
  bool repeat_when_exhausted = false;
  bool color_convert = true;
};

// The extension under which an input of this kind lies in an archive: pdf, png, jpg,
// svg, tiff.
std::string_view input_extension(core::InputKind kind);

// The entry listed for a job input; its stored path and whether its size was measured
// stay behind.
InputEntry input_entry_from_input(const core::Input& input);

// The job input of an entry, its stored path "inputs/<hash>.<extension of its kind>";
// an entry without a page size gets A4 to two decimals, not marked as measured. An id
// that is no ULID text is corrupt: "input '{}' has an invalid id '{}': {}".
std::expected<core::Input, ProjectError> input_from_entry(const InputEntry& entry);

}  // namespace folv::project

namespace folv::core {

template <>
struct Record<project::InputEntry> {
  using E = project::InputEntry;
  static constexpr std::string_view name = "InputEntry";
  static constexpr auto fields = rec::List{
      rec::required("id", &E::id),
      rec::required("hash", &E::hash),
      rec::required("filename", &E::filename),
      rec::required("kind", &E::kind),
      rec::required("pages", &E::pages),
      rec::required("rasterize", &E::rasterize),
      rec::optional("bleed_override", &E::bleed_override),
      rec::required("page_range", &E::page_range),
      rec::optional_defaulted("svg_embed", &E::svg_embed),
      rec::optional_defaulted("page_size_pt", &E::page_size_pt),
      rec::defaulted("page_sizes_pt", &E::page_sizes_pt),
      rec::defaulted("repeat_when_exhausted", &E::repeat_when_exhausted),
      rec::defaulted("color_convert", &E::color_convert),
  };
};

}  // namespace folv::core
