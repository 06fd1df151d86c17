// The colour spaces of a source PDF as the conversion sees them. A value holds keys into the
// space registry of the ConversionCaches it was parsed against, never references into the
// document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "spaces/box.hpp"
#include "converter/conversion_caches.hpp"
#include "folv/color/convert_error.hpp"
#include "folv/pdf/document.hpp"
#include "functions/function_cache.hpp"

namespace folv::color {

struct PdfColorSpace {
  enum class Kind : std::uint8_t {
    DeviceGray,
    DeviceRGB,
    DeviceCMYK,
    CalGray,
    CalRGB,
    Lab,
    ICCBased,
    Indexed,
    Separation,
    DeviceN,
    Pattern,
  };

  struct DeviceGray {
    friend bool operator==(const DeviceGray&, const DeviceGray&) = default;
  };
  struct DeviceRGB {
    friend bool operator==(const DeviceRGB&, const DeviceRGB&) = default;
  };
  struct DeviceCMYK {
    friend bool operator==(const DeviceCMYK&, const DeviceCMYK&) = default;
  };
  // `key` names the parameters in the registry.
  struct CalGray {
    std::string key;
    friend bool operator==(const CalGray&, const CalGray&) = default;
  };
  struct CalRGB {
    std::string key;
    friend bool operator==(const CalRGB&, const CalRGB&) = default;
  };
  struct Lab {
    std::string key;
    friend bool operator==(const Lab&, const Lab&) = default;
  };
  struct ICCBased {
    std::size_t channels;  // 1, 3 or 4
    std::string digest;    // the profile's key in the registry
    friend bool operator==(const ICCBased&, const ICCBased&) = default;
  };
  // `base` is never Indexed or Pattern; `lookup` holds exactly (hival + 1) colours of it.
  struct Indexed {
    Box<PdfColorSpace> base;
    std::uint32_t hival;
    std::string lookup;
    friend bool operator==(const Indexed&, const Indexed&) = default;
  };
  // `alternate` is a device, CIE or ICC space; `tint` names the tint transform.
  struct Separation {
    Box<PdfColorSpace> alternate;
    std::string name;
    std::string tint;
    friend bool operator==(const Separation&, const Separation&) = default;
  };
  struct DeviceN {
    Box<PdfColorSpace> alternate;
    std::vector<std::string> names;  // at least one, duplicates kept
    std::string tint;
    friend bool operator==(const DeviceN&, const DeviceN&) = default;
  };
  struct Pattern {
    std::optional<Box<PdfColorSpace>> base;  // never Indexed or Pattern
    friend bool operator==(const Pattern&, const Pattern&) = default;
  };

  std::variant<DeviceGray, DeviceRGB, DeviceCMYK, CalGray, CalRGB, Lab, ICCBased, Indexed, Separation, DeviceN, Pattern>
      value;

  Kind kind() const { return static_cast<Kind>(value.index()); }
  friend bool operator==(const PdfColorSpace&, const PdfColorSpace&) = default;
};

// The colour spaces named in the /ColorSpace entry of one resources dictionary, by resource name.
using NamedColorSpaces = std::unordered_map<std::string, PdfColorSpace>;

// Colour spaces are parsed at most this many levels below the top-level object.
inline constexpr int kColorSpaceDepthLimit = 8;

// A colour-space name or array, or a reference to one (a resource's value, not its key). The
// colorants of Separation and DeviceN spaces go into `spot_names` when the whole parse succeeds;
// registry entries made before a failure stay. Tint transforms are parsed through `functions`,
// the cache of the document's functions.
std::expected<PdfColorSpace, ConvertError> parse_color_space(ConversionCaches& caches, FunctionCache& functions,
                                                             const pdf::Document& document, const pdf::Object& object);

// The components of a colour; a Pattern has its base's, or none.
std::size_t component_count(const PdfColorSpace& space);

// The colour a space starts with when it is selected.
std::vector<float> initial_color(const PdfColorSpace& space);

// The space a cs or CS operand names (the name's bytes after the slash): a named resource space
// first, then DeviceGray, DeviceRGB, DeviceCMYK and Pattern.
std::expected<PdfColorSpace, ConvertError> resolve_color_space_name(const NamedColorSpaces& named,
                                                                    std::string_view name_bytes);

}  // namespace folv::color
