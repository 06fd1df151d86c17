// The one entry point from an input page to its form object, by input kind.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "folv/core/error.hpp"
#include "folv/core/input.hpp"
#include "folv/pdf/source.hpp"
#include "folv/sheet/xobject.hpp"

namespace folv::sheet {

// `page` counts from 1. Documents opened on the way stay in `cache`.
std::expected<XObjectBlob, core::CoreError> load_input_xobject(pdf::SourceCache& cache,
                                                               const std::filesystem::path& path, core::InputKind kind,
                                                               std::optional<core::SvgEmbedMode> svg_mode,
                                                               std::uint32_t page);

}  // namespace folv::sheet
