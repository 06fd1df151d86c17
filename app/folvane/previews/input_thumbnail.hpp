// input_thumbnail: a picture of one page of an input, at most 512 pixels on its longer
// side, kept in the "thumbnails" cache folder under the input's content hash and the
// page number, so inputs of equal content share it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "folv/core/id.hpp"
#include "folv/core/input.hpp"
#include "folvane/commands/app_state.hpp"
#include "folvane/commands/commands.hpp"
#include "folvane/runtime/runtime.hpp"

namespace folvane {

inline constexpr std::uint32_t kThumbnailLimit = 512;

struct ThumbnailRequest {
  std::filesystem::path input_path;  // the input's stored copy
  std::filesystem::path folder;      // the thumbnails folder
  std::string stem;                  // "{hash_hex}_{page}"
  std::uint32_t page = 1;            // only PDF inputs use it
  folv::core::InputKind kind = folv::core::InputKind::Pdf;
  // The path an SVG input was added from in this run: its images lie beside it.
  std::optional<std::filesystem::path> origin;
  // The name the input was added under, which a failed render names.
  std::string filename;
};

// Renders (PDF at 72 dpi), rasterises (SVG, longer side 512) or decodes the picture,
// reduces it to 512 pixels and writes "{stem}.jpg", or "{stem}.png" when it has real
// transparency. The path written, or the first failing step's text.
std::expected<std::filesystem::path, std::string> thumbnail_task(const ThumbnailRequest& request);

// Replies the thumbnail file's path as a JSON string: a cached non-empty ".jpg", else
// ".png", else a new one made under a worker slot. `force` removes both first.
void input_thumbnail(std::shared_ptr<AppState> state, Runtime& runtime, const folv::core::Ulid& input_id,
                     std::uint32_t page, bool force, std::move_only_function<void(CommandResult)> reply);

}  // namespace folvane
