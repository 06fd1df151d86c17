// The colour family of a conversion's output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace folv::color {

enum class OutputFamily : std::uint8_t { Gray, Rgb, Cmyk };

// 1, 3, 4.
std::size_t output_components(OutputFamily family);
// "DeviceGray", "DeviceRGB", "DeviceCMYK": the device space converted objects name.
std::string_view output_device_space(OutputFamily family);
// "Gray", "Rgb", "Cmyk".
std::string_view output_family_name(OutputFamily family);

}  // namespace folv::color
