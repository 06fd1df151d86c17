#include "folv/core/geometry.hpp"

#include <cmath>

namespace folv::core {

std::uint32_t QuarterTurn::quarters() const {
  double turn = std::fmod(degrees, 360.0);
  if (turn < 0) turn += 360;
  return static_cast<std::uint32_t>(turn / 90) % 4;
}

namespace detail {

ReadResult<QuarterTurn> read_quarter_turn(const Json& v) {
  constexpr std::string_view expected = "a multiple of 90";
  auto degrees = read_json<double>(v);
  if (!degrees) return std::unexpected(read_error::invalid_type(read_error::found(v), expected));
  if (!std::isfinite(*degrees) || std::fmod(*degrees, 90.0) != 0)
    return std::unexpected(read_error::invalid_value(read_error::found(v), expected));
  return QuarterTurn{*degrees};
}

}  // namespace detail

FOLV_CODEC_INSTANTIATE(SheetDef);

}  // namespace folv::core
