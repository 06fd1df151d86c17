// The class of an ICC profile's data colour space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace folv::color {

// Only Rgb, Cmyk and Gray take part in transforms; Lab and Other profiles open
// normally and are refused when a transform is built.
enum class ProfileColorSpace : std::uint8_t { Rgb, Cmyk, Gray, Lab, Other };

// "Rgb", "Cmyk", "Gray", "Lab", "Other": the text in messages and log fields.
std::string_view profile_color_space_name(ProfileColorSpace space);

// 3, 4 and 1; none for Lab and Other.
std::optional<std::size_t> profile_channels(ProfileColorSpace space);

}  // namespace folv::color
