// XLSB workbooks written by the tests: binary records in the parts of an XLSX-like package.
#pragma once

#include <string>
#include <vector>

#include "workbook_files.hpp"
#include "xls_file.hpp"

namespace folv::vdp::testing {

// A record: its type and size in 7-bit groups, low group first, then the payload.
inline std::string xlsb_record(std::uint32_t type, const std::string& payload) {
  Bytes b;
  // Writes the low seven bits first and sets the high bit while more bits remain: type 156 (0x9C)
  // becomes the bytes 9C 01, type 5 just 05. A value of 0 still takes one byte, as the break comes
  // after the write.
  auto groups = [&](std::uint32_t v, int most) {
    for (int i = 0; i < most; ++i) {
      const std::uint8_t low = v & 0x7F;
      v >>= 7;
      b.u8(v ? (low | 0x80) : low);
      if (!v) break;
    }
  };
  // Two groups hold types below 16384, four hold sizes below 2^28; higher bits would be dropped.
  groups(type, 2);
  groups(static_cast<std::uint32_t>(payload.size()), 4);
  return b.raw(payload).out;
}

// The count is in UTF-16 units, so a character written as a surrogate pair counts as two.
inline std::string wide(std::u16string_view s) {
  Bytes b;
  b.u32(static_cast<std::uint32_t>(s.size()));
  for (char16_t c : s) b.u16(c);
  return b.out;
}

// The row is not stored here: a cell belongs to the last xlsb_row before it, so the order of
// records matters.
inline std::string xlsb_cell(std::uint32_t type, std::uint32_t column, const std::string& value) {
  return xlsb_record(type, Bytes().u32(column).u32(0).raw(value).out);
}
inline std::string xlsb_row(std::uint32_t row) { return xlsb_record(0, Bytes().u32(row).zeros(13).out); }

struct XlsbSheet {
  std::u16string name;
  std::string records;  // rows and cells
  bool chart = false;
};

inline void write_xlsb(const std::string& path, const std::vector<XlsbSheet>& sheets,
                       const std::vector<std::u16string>& shared = {}) {
  std::vector<std::string> names;
  std::vector<bool> charts;
  for (const auto& s : sheets) names.push_back("unused"), charts.push_back(s.chart);
  Entries entries = xlsx_package_parts(names, charts, true, !shared.empty());
  std::string workbook = xlsb_record(131, "");  // begin book
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // One character follows rId, so the ids stay digits for at most nine sheets.
    const std::u16string id = u"rId" + std::u16string(1, static_cast<char16_t>(u'1' + i));
    workbook += xlsb_record(
        156, Bytes().u32(0).u32(static_cast<std::uint32_t>(i + 1)).raw(wide(id)).raw(wide(sheets[i].name)).out);
    // Chart sheets and worksheets share one numbering: a worksheet after one chart sheet is
    // worksheets/sheet2.bin.
    entries.emplace_back(fmt::format("xl/{}/sheet{}.bin", sheets[i].chart ? "chartsheets" : "worksheets", i + 1),
                         xlsb_record(129, "") + xlsb_record(145, "") + sheets[i].records + xlsb_record(146, "") +
                             xlsb_record(130, ""));
  }
  entries.emplace_back("xl/workbook.bin", workbook + xlsb_record(132, ""));
  if (!shared.empty()) {
    std::string sst = xlsb_record(159, Bytes().u32(0).u32(0).out);
    // A string's position in shared is the index that cells name.
    for (const auto& s : shared) sst += xlsb_record(19, Bytes().u8(0).raw(wide(s)).out);
    entries.emplace_back("xl/sharedStrings.bin", sst + xlsb_record(160, ""));
  }
  write_zip(path, entries);
}

}  // namespace folv::vdp::testing
