// A source PDF read on demand within a page bound, its pages numbered as the bound is
// checked: each page is read once to be counted, and only the page tree's nodes stay.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "folv/pdf/reader.hpp"
#include "folv/pdf/source.hpp"

namespace folv::pdf {

// read_source_pdf read on demand within `max_pages`, with the page map of that walk: a
// tree beyond the bound fails with TooManyPages, an object of the tree too large for
// it, or unreadable, with the read's failure.
std::expected<SourceDoc, SourcePdfError> read_numbered_source(const std::filesystem::path& path,
                                                              std::uint64_t max_pages);

}  // namespace folv::pdf
