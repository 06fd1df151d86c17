/*
 * Answers questions about an output family from one constant table, so the component count, device
 * space and name of a family stay together in a single row.
 */
#include "profiles/output_family.hpp"

#include <array>

namespace folv::color {
namespace {

struct FamilyRow {
  std::size_t components;
  std::string_view device_space;
  std::string_view name;
};

constexpr std::array<FamilyRow, 3> kFamilies = {FamilyRow{1, "DeviceGray", "Gray"}, FamilyRow{3, "DeviceRGB", "Rgb"},
                                                FamilyRow{4, "DeviceCMYK", "Cmyk"}};

// The enum value is the index, so rows must follow the order of OutputFamily.
const FamilyRow& row(OutputFamily family) { return kFamilies.at(static_cast<std::size_t>(family)); }

}  // namespace

std::size_t output_components(OutputFamily family) { return row(family).components; }
std::string_view output_device_space(OutputFamily family) { return row(family).device_space; }
std::string_view output_family_name(OutputFamily family) { return row(family).name; }

}  // namespace folv::color
