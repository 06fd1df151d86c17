// The error of the colour library: profiles, transforms and the ink limit.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "folv/core/error.hpp"
#include "profiles/profile_color_space.hpp"

namespace folv::color {

// Which end of a transform an unsupported colour space is on.
enum class TransformRole : std::uint8_t { Source, Destination, Output };

class ColorError {
 public:
  // The variants, in the order of Kind.
  struct ComponentCount {
    std::size_t expected = 0;
    std::size_t got = 0;
    friend bool operator==(const ComponentCount&, const ComponentCount&) = default;
  };
  struct NonFiniteComponent {
    std::size_t index = 0;
    friend bool operator==(const NonFiniteComponent&, const NonFiniteComponent&) = default;
  };
  struct ComponentOutOfRange {
    std::size_t index = 0;
    float value = 0;
    friend bool operator==(const ComponentOutOfRange&, const ComponentOutOfRange&) = default;
  };
  struct InkLimitOutOfRange {
    std::uint32_t limit = 0;
    friend bool operator==(const InkLimitOutOfRange&, const InkLimitOutOfRange&) = default;
  };
  struct CmykBufferLength {
    std::size_t length = 0;
    friend bool operator==(const CmykBufferLength&, const CmykBufferLength&) = default;
  };
  struct UnsupportedColorSpace {
    TransformRole role = TransformRole::Source;
    ProfileColorSpace space = ProfileColorSpace::Other;
    friend bool operator==(const UnsupportedColorSpace&, const UnsupportedColorSpace&) = default;
  };
  // A Little CMS failure, or a parameter Little CMS would not take.
  struct Lcms {
    std::string text;
    friend bool operator==(const Lcms&, const Lcms&) = default;
  };
  struct ReadProfile {
    std::string path;
    std::string reason;
    friend bool operator==(const ReadProfile&, const ReadProfile&) = default;
  };

  enum class Kind : std::uint8_t {
    ComponentCount,
    NonFiniteComponent,
    ComponentOutOfRange,
    InkLimitOutOfRange,
    CmykBufferLength,
    UnsupportedColorSpace,
    Lcms,
    ReadProfile,
  };
  using Detail = std::variant<ComponentCount, NonFiniteComponent, ComponentOutOfRange, InkLimitOutOfRange,
                              CmykBufferLength, UnsupportedColorSpace, Lcms, ReadProfile>;

  // Every variant is an error of its own, so each converts implicitly.
  template <class T>
    requires std::constructible_from<Detail, T> ColorError(T detail)
        : detail_(std::move(detail)) {}  // NOLINT(google-explicit-constructor)

    static ColorError lcms(std::string text) { return ColorError(Lcms{std::move(text)}); }

    Kind kind() const { return static_cast<Kind>(detail_.index()); }
    const Detail& detail() const { return detail_; }

    // "expected {} colour components, got {}", "colour component {} is not finite",
    // "colour component {} = {} is outside 0..=1", "total ink limit {} % is outside 0..=400",
    // "CMYK buffer length {} is not a multiple of 4", "{} colour space {} is not supported",
    // "lcms2: {}", "cannot read ICC profile {}: {}".
    std::string message() const;

    friend bool operator==(const ColorError&, const ColorError&) = default;

   private:
    Detail detail_;
};

// A failure of a single Little CMS call, reported as a CoreError Message, as it passes
// into an operation of the colour library: Lcms holding the CoreError's text.
ColorError from_core_error(const core::CoreError& error);

}  // namespace folv::color
