// An XLS workbook read from its own BIFF records (BIFF5, BIFF7 and BIFF8): the sheets and
// shared strings of the workbook globals, and each sheet's cells as its records hold
// them, formula results included.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "biff_text.hpp"
#include "workbook.hpp"

namespace folv::vdp {

struct XlsSheet {
  std::string name;
  std::uint32_t offset = 0;  // of its BOF record in the workbook stream
  bool chart = false;        // a chart sheet has no cells
};

struct XlsGlobals {
  bool biff8 = false;
  bool password_protected = false;  // when set, nothing after the FILEPASS record is read
  std::vector<XlsSheet> sheets;     // in workbook order, Visual Basic modules left out
  std::vector<std::string> shared_strings;
  BiffText text;
};

// The BIFF version, 2 to 4, of a workbook stream that starts with the BOF record of a
// version before BIFF5; none for any other.
std::optional<int> older_biff_version(std::string_view stream);

// The refusal of a workbook of such a version.
VdpError older_biff_refusal(int version);

// The globals at the start of `stream`; a failure says what was met, and where.
std::expected<XlsGlobals, VdpError> read_xls_globals(std::string_view stream);

// The cells of `sheet`: numbers (a date or time as the serial the record holds), texts,
// booleans, errors and formulas' cached results. Records of a chart or other object
// inside the sheet's substream are passed over.
std::expected<SheetCells, VdpError> read_xls_sheet(std::string_view stream, XlsGlobals& globals, const XlsSheet& sheet);

}  // namespace folv::vdp
