// Workbooks written by the tests: XLSX and ODS packages from their XML parts, through
// libzip.
#pragma once

#include <zip.h>

#include <cstdlib>
#include <cstring>

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace folv::vdp::testing {

using Entries = std::vector<std::pair<std::string, std::string>>;

inline void write_zip(const std::string& path, const Entries& entries) {
  int error = 0;
  // An existing file at the path is emptied first, so no entry of an earlier archive survives.
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr) << error;
  for (const auto& [name, content] : entries) {
    // libzip reads the buffers at zip_close, so they must outlive it: copies owned by it.
    void* copy = std::malloc(content.size() + 1);
    // The spare byte in the allocation keeps the request above zero for an entry without content,
    // where malloc could return null; it is not part of the entry.
    std::memcpy(copy, content.data(), content.size());
    // The last argument hands the buffer to libzip, which releases it with free, so it has to come
    // from malloc.
    zip_source_t* source = zip_source_buffer(zip, copy, content.size(), 1);
    // With the overwrite flag, a later entry of the same name replaces the earlier one instead of
    // failing.
    ASSERT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  // The archive is written only here, so errors in writing the file surface at this call.
  ASSERT_EQ(zip_close(zip), 0);
}

inline constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves twice: as the namespace of the r:id attribute in the workbook, and as the stem of each
// relationship's Type, as in kRelNs + "/worksheet".
inline constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kPackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";

struct XlsxSheet {
  std::string name;
  std::string rows;  // the content of <sheetData>
  // A chart sheet is written as an empty chartsheet element, and its rows are ignored.
  bool chart = false;
};

// The entries of an XLSX package (or, with `binary`, the relationship parts of an XLSB
// one, whose binary parts the caller adds).
inline Entries xlsx_package_parts(const std::vector<std::string>& sheet_names, const std::vector<bool>& charts,
                                  bool binary, bool with_shared_strings) {
  const std::string ext = binary ? "bin" : "xml";
  Entries entries;
  entries.emplace_back("_rels/.rels",
                       fmt::format(R"(<?xml version="1.0"?><Relationships xmlns="{}"><Relationship Id="rId1" )"
                                   R"(Type="{}/officeDocument" Target="xl/workbook.{}"/></Relationships>)",
                                   kPackageRelNs, kRelNs, ext));
  std::string rels = fmt::format(R"(<?xml version="1.0"?><Relationships xmlns="{}">)", kPackageRelNs);
  // charts runs parallel to sheet_names and must be at least as long. Both kinds of sheet share
  // one counter: a worksheet, a chart and a worksheet become worksheets/sheet1, chartsheets/sheet2
  // and worksheets/sheet3, with the ids rId1 to rId3.
  for (std::size_t i = 0; i < sheet_names.size(); ++i) {
    const bool chart = charts[i];
    rels += fmt::format(R"(<Relationship Id="rId{}" Type="{}/{}" Target="{}/sheet{}.{}"/>)", i + 1, kRelNs,
                        chart ? "chartsheet" : "worksheet", chart ? "chartsheets" : "worksheets", i + 1, ext);
  }
  // This target starts with a slash and so counts from the package root, while the sheets' targets
  // are relative to xl/. The id rIdS cannot clash with the numbered ones.
  if (with_shared_strings) {
    rels +=
        fmt::format(R"(<Relationship Id="rIdS" Type="{}/sharedStrings" Target="/xl/sharedStrings.{}"/>)", kRelNs, ext);
  }
  rels += "</Relationships>";
  entries.emplace_back(fmt::format("xl/_rels/workbook.{}.rels", ext), rels);
  return entries;
}

// Names, rows and shared strings go into the XML as they stand, so a caller has to write & as
// &amp;amp; and the like.
inline void write_xlsx(const std::string& path, const std::vector<XlsxSheet>& sheets,
                       const std::vector<std::string>& shared = {}, Entries extra = {}) {
  std::vector<std::string> names;
  std::vector<bool> charts;
  for (const auto& s : sheets) names.push_back(s.name), charts.push_back(s.chart);
  Entries entries = xlsx_package_parts(names, charts, false, !shared.empty());
  std::string workbook =
      fmt::format(R"(<?xml version="1.0"?><workbook xmlns="{}" xmlns:r="{}"><sheets>)", kMainNs, kRelNs);
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // The r:id has to equal the Id that xlsx_package_parts gave the sheet at the same position; it
    // is what leads from the sheet's name to its part.
    workbook += fmt::format(R"(<sheet name="{}" sheetId="{}" r:id="rId{}"/>)", sheets[i].name, i + 1, i + 1);
    const std::string part =
        sheets[i].chart
            ? fmt::format(R"(<chartsheet xmlns="{}"/>)", kMainNs)
            : fmt::format(R"(<?xml version="1.0"?><worksheet xmlns="{}"><sheetData>{}</sheetData></worksheet>)",
                          kMainNs, sheets[i].rows);
    // The path must match the relationship's target: "worksheets/sheet2.xml" there is
    // "xl/worksheets/sheet2.xml" here.
    entries.emplace_back(fmt::format("xl/{}/sheet{}.xml", sheets[i].chart ? "chartsheets" : "worksheets", i + 1), part);
  }
  workbook += "</sheets></workbook>";
  entries.emplace_back("xl/workbook.xml", workbook);
  // The same condition decided whether the relationship was written, so the part and the link to
  // it appear together. A string's position is its index: with {"a", "b"}, shared("A1", 1) shows
  // b.
  if (!shared.empty()) {
    std::string sst = fmt::format(R"(<?xml version="1.0"?><sst xmlns="{}">)", kMainNs);
    for (const auto& s : shared) sst += "<si><t>" + s + "</t></si>";
    entries.emplace_back("xl/sharedStrings.xml", sst + "</sst>");
  }
  // The extra entries come last, so one named like a generated part, such as xl/workbook.xml,
  // takes its place in write_zip.
  for (auto& e : extra) entries.push_back(std::move(e));
  write_zip(path, entries);
}

// An ODS package whose content holds the tables, each the rows' XML.
inline void write_ods(const std::string& path, const std::vector<std::pair<std::string, std::string>>& tables) {
  // The prefixes declared here are the ones the rows' XML may use; calcext is there for callers'
  // own cells, as the helpers below do not need it.
  std::string content = R"(<?xml version="1.0"?><office:document-content )"
                        R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
                        R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
                        R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
                        R"(xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0">)"
                        R"(<office:body><office:spreadsheet>)";
  for (const auto& [name, rows] : tables)
    content += fmt::format(R"(<table:table table:name="{}">{}</table:table>)", name, rows);
  content += "</office:spreadsheet></office:body></office:document-content>";
  // The entries are added in this order, and OpenDocument wants mimetype as the first one in the
  // package.
  write_zip(path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

// XLSX cells: a number, a shared string (by index), an inline string.
inline std::string num(std::string_view ref, std::string_view value) {
  // A cell without a t attribute is a number, so the value must be its plain decimal text:
  // num("B2", "1.5").
  return fmt::format(R"(<c r="{}"><v>{}</v></c>)", ref, value);
}
inline std::string shared(std::string_view ref, int index) {
  return fmt::format(R"(<c r="{}" t="s"><v>{}</v></c>)", ref, index);
}
// Row numbers start at 1 and should agree with the cells' references, as in row(2, num("A2",
// "7")).
inline std::string row(int r, std::string_view cells) { return fmt::format(R"(<row r="{}">{}</row>)", r, cells); }

// ODS cells.
inline std::string ods_float(std::string_view value) {
  // The value appears twice: the attribute holds the typed number, the paragraph the text shown
  // for it.
  return fmt::format(
      R"(<table:table-cell office:value-type="float" office:value="{}"><text:p>{}</text:p></table:table-cell>)", value,
      value);
}
inline std::string ods_text(std::string_view text) {
  return fmt::format(R"(<table:table-cell office:value-type="string"><text:p>{}</text:p></table:table-cell>)", text);
}
inline std::string ods_row(std::string_view cells) {
  // Neither rows nor cells carry a reference here; their order alone gives their position.
  return fmt::format("<table:table-row>{}</table:table-row>", cells);
}

}  // namespace folv::vdp::testing
