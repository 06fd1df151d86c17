// The spot colours a source PDF uses: the colorant names of every Separation and DeviceN
// space reachable from the resources of its pages.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "folv/color/convert_error.hpp"

namespace folv::color {

// The colorant names in ascending byte order, each once, without "All" and "None". The scan
// reads the document only; each resource dictionary and each referenced object is scanned once,
// however many pages share it. The first failure ends the scan: "page {}: {}".
std::expected<std::vector<std::string>, ConvertError> collect_spot_colors(const std::filesystem::path& path);

}  // namespace folv::color
