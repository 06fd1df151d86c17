// The reader's read on demand that numbers the pages as it checks the page bound.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string_view>

#include "folv/pdf/reader.hpp"

namespace folv::pdf {

// parse_document_file read on demand within `max_pages`; the page map of the walk that
// checked the bound goes to `pages`.
std::expected<Document, SourcePdfError> parse_numbered_file(ScopedFd file, std::string_view description,
                                                            std::uint64_t max_pages,
                                                            std::map<std::uint32_t, ObjectId>& pages);

}  // namespace folv::pdf
