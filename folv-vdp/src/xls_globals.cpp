#include <fmt/format.h>

#include "little_endian.hpp"
#include "xls_workbook.hpp"

namespace folv::vdp {
namespace {

constexpr std::uint16_t kBiff5 = 0x0500, kBiff8 = 0x0600;
constexpr std::uint16_t kGlobalsKind = 0x0005;
constexpr std::uint8_t kChartSheet = 0x02, kVisualBasicModule = 0x06;

std::expected<void, VdpError> read_shared_strings(const BiffRecord& record, XlsGlobals& globals) {
  BiffCursor cursor(record, 4);
  const std::uint32_t unique = cursor.u32();
  while (cursor.left() > 0) {
    auto text = globals.text.read(cursor, 2);
    if (!text) {
      // Bytes after the last string the record counts are no string.
      if (globals.shared_strings.size() >= unique) break;
      return std::unexpected(
          VdpError::excel(fmt::format("shared string {} runs past the end of the SST record at offset {}",
                                      globals.shared_strings.size(), record.offset)));
    }
    globals.shared_strings.push_back(std::move(*text));
  }
  return {};
}

}  // namespace

std::optional<int> older_biff_version(std::string_view stream) {
  // The BOF records of BIFF2, BIFF3 and BIFF4, their bodies 4 to 16 bytes long.
  if (stream.size() < 8 || le16(stream, 2) < 4 || le16(stream, 2) > 16) return std::nullopt;
  switch (le16(stream, 0)) {
    case 0x0009: return 2;
    case 0x0209: return 3;
    case 0x0409: return 4;
    default: return std::nullopt;
  }
}

VdpError older_biff_refusal(int version) {
  return VdpError::excel(fmt::format(
      "the workbook is in BIFF{}, written before 1993, older than the BIFF5 and BIFF8 workbooks this reader reads",
      version));
}

std::expected<XlsGlobals, VdpError> read_xls_globals(std::string_view stream) {
  BiffRecords records(stream, 0);
  auto first = records.next();
  if (!first) return std::unexpected(first.error());
  if (!*first) return std::unexpected(VdpError::excel("the workbook stream is empty"));
  const BiffRecord& bof = **first;
  if (const auto older = older_biff_version(stream)) return std::unexpected(older_biff_refusal(*older));
  if (bof.type != biff::kBeginOfFile)
    return std::unexpected(
        VdpError::excel(fmt::format("the workbook stream starts with record 0x{:04X}, not a BOF record", bof.type)));
  const std::uint16_t version = le16(bof.body, 0), kind = le16(bof.body, 2);
  if (version != kBiff5 && version != kBiff8)
    return std::unexpected(
        VdpError::excel(fmt::format("its BOF record names BIFF version 0x{:04X}, not BIFF5 or BIFF8", version)));
  if (kind != kGlobalsKind)
    return std::unexpected(
        VdpError::excel(fmt::format("its first BOF record opens a substream of kind 0x{:04X}, not the workbook "
                                    "globals",
                                    kind)));

  XlsGlobals globals;
  globals.biff8 = version == kBiff8;
  std::uint16_t code_page = 1252;        // BIFF5 workbooks without a CODEPAGE record
  std::vector<std::string> boundsheets;  // read once the code page is known
  for (;;) {
    auto next = records.next();
    if (!next) return std::unexpected(next.error());
    if (!*next || (*next)->type == biff::kEndOfFile) break;
    const BiffRecord& record = **next;
    switch (record.type) {
      case biff::kFilePass: globals.password_protected = true; return globals;
      case biff::kCodePage: code_page = le16(record.body, 0); break;
      case biff::kBoundSheet: boundsheets.emplace_back(record.body); break;
      case biff::kSst:
        if (!globals.biff8) break;
        if (auto read = read_shared_strings(record, globals); !read) return std::unexpected(read.error());
        break;
      default: break;
    }
  }
  if (!globals.biff8) {
    auto text = BiffText::in_code_page(code_page);
    if (!text) return std::unexpected(text.error());
    globals.text = std::move(*text);
  }
  for (const std::string& body : boundsheets) {
    const BiffRecord record{.type = biff::kBoundSheet, .body = body};
    BiffCursor cursor(record);
    const std::uint32_t offset = cursor.u32();
    cursor.skip(1);  // visibility
    const std::uint8_t type = cursor.u8();
    auto name = globals.text.read(cursor, 1);
    if (!name)
      return std::unexpected(
          VdpError::excel(fmt::format("the name of sheet {} is cut short", globals.sheets.size() + 1)));
    if (type == kVisualBasicModule) continue;
    globals.sheets.push_back({.name = std::move(*name), .offset = offset, .chart = type == kChartSheet});
  }
  return globals;
}

}  // namespace folv::vdp
