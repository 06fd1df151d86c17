// A source PDF read on demand within a page bound, its pages numbered as the bound is
// checked: each page is read once, to be counted and given to the caller, and only the
// page tree's nodes stay.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/reader.hpp"

namespace folv::pdf {

// read_source_pdf read on demand within `max_pages`, each page given to `visit` as the
// walk that checks the bound numbers it: a tree beyond the bound fails with TooManyPages,
// an object of the tree too large for it, or unreadable, with the read's failure. The
// pages are visited before the read's outcome is known, an encrypted file's included.
std::expected<Document, SourcePdfError> read_numbered_source(const std::filesystem::path& path, std::uint64_t max_pages,
                                                             const PageVisitor& visit);

}  // namespace folv::pdf
