// The document an input page's thumbnail is drawn from: the page as the export prints it,
// apart from the export's stages.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace folvane {

// Writes to `output` a one-page document holding page `page` (from 1) of the PDF at `input`
// as the export places it: its form object (its content and resources as our reader reads
// them, turned and scaled by the page's /Rotate and /UserUnit, without the annotations and
// form fields the export leaves behind), on a page of its bleed box. The error is the
// reading's or the writing's text.
std::expected<void, std::string> write_thumbnail_pdf(const std::filesystem::path& input, std::uint32_t page,
                                                     const std::filesystem::path& output);

}  // namespace folvane
