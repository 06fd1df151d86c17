// The reader's read on demand that numbers the pages as it checks the page bound.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/reader.hpp"

namespace folv::pdf {

// parse_document_file read on demand within `max_pages`; each page the walk that checks
// the bound numbers goes to `visit`.
std::expected<Document, SourcePdfError> parse_numbered_file(io::ScopedFd file, std::string_view description,
                                                            std::uint64_t max_pages, const PageVisitor& visit);

}  // namespace folv::pdf
