// Mesh shadings (types 4 to 7): a new sampled function for a parametric mesh, or every vertex
// colour converted and the records written again.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "content/shading.hpp"

namespace folv::color {

struct MeshLayout {
  std::vector<double> decode;
  const PdfColorSpace* space;
  ColorMapper* mapper;
  std::int64_t type;  // 4 to 7
  std::uint32_t colors_per_vertex;
  std::uint32_t bits_per_coordinate;
  std::uint32_t bits_per_component;
  std::uint32_t bits_per_flag;  // 0 for type 5
};

// Kept or the converted shading stream.
std::expected<std::optional<pdf::Stream>, ConvertError> convert_mesh_shading(const pdf::Document& document,
                                                                             const pdf::Stream& shading,
                                                                             ColorMapper& mapper,
                                                                             const ShadingServices& services);

// The records of `data` in the output layout: 8-bit flags, 32-bit coordinates and 16-bit
// output components.
std::expected<std::string, ConvertError> recode_mesh_data(const MeshLayout& layout, std::string_view data);

// A required integer entry, saturated to 64 bits.
std::expected<std::int64_t, ConvertError> read_mesh_integer(const pdf::Document& document,
                                                            const pdf::Dictionary& shading, std::string_view key);
// A required integer that must be one of `allowed`.
std::expected<std::uint32_t, ConvertError> read_mesh_choice(const pdf::Document& document,
                                                            const pdf::Dictionary& shading, std::string_view key,
                                                            std::span<const std::uint32_t> allowed);

}  // namespace folv::color
