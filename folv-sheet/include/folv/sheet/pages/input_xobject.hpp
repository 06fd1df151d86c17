// The one entry point from an input page to its form object, by input kind.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "folv/core/error.hpp"
#include "folv/core/input.hpp"
#include "folv/sheet/pages/shared_resources.hpp"
#include "folv/sheet/pages/xobject.hpp"
#include "folv/sheet/pdfx/default_rgb.hpp"
#include "folv/sheet/svg/svg_pdf.hpp"

namespace folv::sheet {

// What the output asks of a page's form.
struct FormOptions {
  PageContent content = PageContent::AsStored;
  // What becomes of an SVG's transparency. OntoWhite, for output that allows none: a
  // picture is composed onto white, and vector content that needs transparency is refused.
  SvgAlpha svg_alpha = SvgAlpha::Keep;
  // The sRGB profile that DeviceRGB is managed by (add_default_rgb); none keeps DeviceRGB
  // as it is.
  DefaultRgbProfile default_rgb;
  // For output without optional content (PDF/X-1a): what a source does not print under
  // its own default configuration is left out of the page's content.
  bool leave_out_hidden = false;
};

// `page` counts from 1. Documents opened on the way stay in `sources`, and so do the
// copies of their objects that the forms share.
std::expected<XObjectBlob, core::CoreError> load_input_xobject(FormSources& sources, const std::filesystem::path& path,
                                                               core::InputKind kind,
                                                               std::optional<core::SvgEmbedMode> svg_mode,
                                                               std::uint32_t page, const FormOptions& options = {});

}  // namespace folv::sheet
