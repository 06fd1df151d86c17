// 8-bit RGB pictures through the output profile, for callers outside the conversion of
// source pages.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "folv/color/color_settings.hpp"
#include "folv/color/convert_error.hpp"

namespace folv::color {

class IccColorMapper;

class RgbMapper {
 public:
  explicit RgbMapper(std::unique_ptr<IccColorMapper> mapper);
  RgbMapper(RgbMapper&&) noexcept;
  RgbMapper& operator=(RgbMapper&&) noexcept;
  ~RgbMapper();

  // Whole pixels of 3 bytes as pixels of the output family's bytes; none when they stay as
  // they are.
  std::expected<std::optional<std::string>, ConvertError> map_samples(std::string_view rgb);

 private:
  std::unique_ptr<IccColorMapper> mapper_;
};

// Checks the ink limit, reads and opens the output profile from the ICC folder, and checks
// its class; every failure is Mapper.
std::expected<RgbMapper, ConvertError> new_rgb_mapper(ColorSettings settings);

}  // namespace folv::color
