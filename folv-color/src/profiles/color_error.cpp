/*
 * Turns the colour library's errors into text. The error holds one variant with its own data, and
 * a visitor with an overload for each variant formats it. Failures of single Little CMS calls
 * enter through a conversion that keeps their message as a string.
 */
#include "profiles/color_error.hpp"

#include <utility>

#include <fmt/format.h>

#include "folv/core/text.hpp"

namespace folv::color {
namespace {

// The switch has no default, and a value outside the enum is undefined behaviour, so a new role
// needs its case here.
std::string_view role_text(TransformRole role) {
  switch (role) {
    case TransformRole::Source: return "source";
    case TransformRole::Destination: return "destination";
    case TransformRole::Output: return "output";
  }
  std::unreachable();
}

// std::visit needs an overload for each alternative, so a variant added to the error without one
// here does not compile.
struct MessageOf {
  std::string operator()(const ColorError::ComponentCount& e) const {
    return fmt::format("expected {} colour components, got {}", e.expected, e.got);
  }
  std::string operator()(const ColorError::NonFiniteComponent& e) const {
    return fmt::format("colour component {} is not finite", e.index);
  }
  std::string operator()(const ColorError::ComponentOutOfRange& e) const {
    return fmt::format("colour component {} = {} is outside 0..=1", e.index, core::text::display(e.value));
  }
  std::string operator()(const ColorError::InkLimitOutOfRange& e) const {
    return fmt::format("total ink limit {} % is outside 0..=400", e.limit);
  }
  std::string operator()(const ColorError::CmykBufferLength& e) const {
    return fmt::format("CMYK buffer length {} is not a multiple of 4", e.length);
  }
  std::string operator()(const ColorError::UnsupportedColorSpace& e) const {
    return fmt::format("{} colour space {} is not supported", role_text(e.role), profile_color_space_name(e.space));
  }
  std::string operator()(const ColorError::Lcms& e) const { return "lcms2: " + e.text; }
  std::string operator()(const ColorError::ReadProfile& e) const {
    return fmt::format("cannot read ICC profile {}: {}", e.path, e.reason);
  }
};

}  // namespace

std::string ColorError::message() const { return std::visit(MessageOf{}, detail_); }

// Keeps only the text; the kind of the core error is lost, and the result is always of kind Lcms.
ColorError from_core_error(const core::CoreError& error) { return ColorError::lcms(error.message()); }

}  // namespace folv::color
