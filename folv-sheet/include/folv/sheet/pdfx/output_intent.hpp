// The output condition of a PDF/X document: the ICC profile and its OutputIntent.
#pragma once

#include <expected>
#include <future>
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
  // The Flate encoding of `icc`, made apart by begin_deflate(); null when it failed. Not
  // valid: the writer compresses the profile as it writes it.
  std::shared_future<std::shared_ptr<const std::string>> deflated;
};

// Starts the Flate encoding of the profile's bytes on a thread of its own, the same the
// writer would make, so that the end of the export does not wait for it; the encoding
// of bytes this process encoded before is reused.
void begin_deflate(OutputIntentProfile& profile);

// Adds the profile as an ICC stream (/N from the colour space of its header) and
// an OutputIntent dictionary (/S /GTS_PDFX) referring to it; returns the
// dictionary's id. A profile without a CMYK, RGB or GRAY header adds nothing. `deflated`,
// when given, is the Flate encoding of `icc`, stored as the stream's data.
std::expected<pdf::ObjectId, core::CoreError> add_output_intent(pdf::Document& document, std::string_view icc,
                                                                std::string_view identifier,
                                                                std::shared_ptr<const std::string> deflated = nullptr);

// add_output_intent when `wanted` is set and a profile is present, with its encoding
// when one was begun and did not fail; else nothing.
std::expected<std::optional<pdf::ObjectId>, core::CoreError> add_output_intent_if(
    pdf::Document& document, const std::optional<OutputIntentProfile>& profile, bool wanted);

}  // namespace folv::sheet
