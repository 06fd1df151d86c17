// The template archive (.folvtpl): a ZIP file with the entry "template.json" and,
// when a thumbnail is given, "thumbnail.png".
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "folv/templates/error.hpp"
#include "folv/templates/template.hpp"

namespace folv::templates {

// The largest "template.json" an import reads.
inline constexpr std::uint64_t max_template_json_bytes = 64u << 20;
// The largest "thumbnail.png" an import reads: the folder scan reads every archive's
// thumbnail, so a huge one must not cost its inflated size.
inline constexpr std::uint64_t max_thumbnail_bytes = 16u << 20;

using Thumbnail = std::string;  // the bytes of a PNG picture, as given

// Writes the archive at `target` through a temporary file in its folder and a rename, so
// the target is replaced whole or left as it was. "template.json" is deflated, the
// thumbnail stored; both are dated 1980-01-01 00:00:00.
std::expected<void, TemplateError> export_template(const Template& tpl, const std::optional<Thumbnail>& thumbnail,
                                                   const std::filesystem::path& target);

// Reads an archive: refuses a schema version above the supported one, replaces a legacy
// output-profile identifier, reads the template and then the optional thumbnail. Each
// entry is refused by its declared size before it is inflated, and read no further than
// that size. Only a regular file is opened, so a FIFO put in the folder never blocks.
std::expected<std::pair<Template, std::optional<Thumbnail>>, TemplateError> import_template(
    const std::filesystem::path& path);

}  // namespace folv::templates
