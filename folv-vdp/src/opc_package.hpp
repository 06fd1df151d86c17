// The package structure shared by the XLSX and XLSB readers: parts named by
// relationships, kept in "_rels/NAME.rels" beside each part.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "zip_archive.hpp"

namespace folv::vdp {

struct Relationship {
  std::string target;  // the entry name
  std::string type;
};

// The relationships of the part `entry` ("" for the package itself), by id; none when
// the part has no relationship entry.
std::expected<std::map<std::string, Relationship>, std::string> read_relationships(const ZipArchive& zip,
                                                                                   std::string_view entry);

// The entry of the package's main document, else `fallback`.
std::expected<std::string, std::string> office_document(const ZipArchive& zip, std::string_view fallback);

}  // namespace folv::vdp
