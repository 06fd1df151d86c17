// The package structure shared by the XLSX and XLSB readers: parts named by
// relationships, kept in "_rels/NAME.rels" beside each part.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zip_archive.hpp"

namespace folv::vdp {

struct Relationship {
  std::string target;  // the entry name
  std::string type;
};

// The relationships of the part `entry` ("" for the package itself), by id; none when
// the part has no relationship entry.
std::expected<std::map<std::string, Relationship>, VdpError> read_relationships(const ZipArchive& zip,
                                                                                std::string_view entry);

// The entry of the package's main document, else `fallback`.
std::expected<std::string, VdpError> office_document(const ZipArchive& zip, std::string_view fallback);

// The sheets a workbook part lists, in workbook order, with the part's relationships.
struct WorkbookParts {
  std::map<std::string, Relationship> relationships;
  std::vector<std::string> names;
  std::vector<std::string> sheet_ids;  // the relationship id of each sheet

  // The worksheet part of the sheet `name`; nullptr for a sheet that is no worksheet (a
  // chart or dialog sheet). A name the workbook does not have fails.
  std::expected<const Relationship*, VdpError> worksheet(std::string_view name) const;
  // The entries of the shared-string parts.
  std::vector<std::string> shared_string_parts() const;
};

}  // namespace folv::vdp
