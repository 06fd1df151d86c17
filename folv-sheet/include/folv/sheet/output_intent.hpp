// The output condition of a PDF/X document: the ICC profile and its OutputIntent.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "folv/core/error.hpp"
#include "folv/pdf/document.hpp"

namespace folv::sheet {

// The output profile the write stage hands to the writer.
struct OutputIntentProfile {
  std::shared_ptr<const std::string> icc;
  std::string identifier;
};

// Adds the profile as an ICC stream (/N from the colour space of its header) and
// an OutputIntent dictionary (/S /GTS_PDFX) referring to it; returns the
// dictionary's id. A profile without a CMYK, RGB or GRAY header adds nothing.
std::expected<pdf::ObjectId, core::CoreError> add_output_intent(pdf::Document& document, std::string_view icc,
                                                                std::string_view identifier);

// add_output_intent when `wanted` is set and a profile is present; else nothing.
std::expected<std::optional<pdf::ObjectId>, core::CoreError> add_output_intent_if(
    pdf::Document& document, const std::optional<OutputIntentProfile>& profile, bool wanted);

}  // namespace folv::sheet
