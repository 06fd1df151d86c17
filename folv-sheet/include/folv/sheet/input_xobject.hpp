// The one entry point from an input page to its form object, by input kind.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "folv/core/error.hpp"
#include "folv/core/input.hpp"
#include "folv/sheet/shared_resources.hpp"
#include "folv/sheet/xobject.hpp"

namespace folv::sheet {

// `page` counts from 1. Documents opened on the way stay in `sources`, and so do the
// copies of their objects that the forms share.
std::expected<XObjectBlob, core::CoreError> load_input_xobject(FormSources& sources, const std::filesystem::path& path,
                                                               core::InputKind kind,
                                                               std::optional<core::SvgEmbedMode> svg_mode,
                                                               std::uint32_t page,
                                                               PageContent content = PageContent::AsStored);

}  // namespace folv::sheet
