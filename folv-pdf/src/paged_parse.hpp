// The reader's read on demand that numbers the pages of a source document as it opens it.
#pragma once

#include <expected>
#include <string_view>

#include "folv/pdf/page_list.hpp"
#include "folv/pdf/reader.hpp"

namespace folv::pdf {

// parse_document_file read on demand, with its pages numbered into `pages`: the page tree's
// nodes and its numbering are read once for all the documents reading the file as it is
// now, and shared by them (each reads the rest on its own).
std::expected<Document, SourcePdfError> parse_paged_file(io::ScopedFd file, std::string_view description,
                                                         const ReadCancel& cancelled, PageList& pages);

}  // namespace folv::pdf
