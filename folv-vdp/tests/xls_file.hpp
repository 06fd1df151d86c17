// XLS workbooks written by the tests: BIFF8 or BIFF5 records inside a compound file.
// Only the records a reader needs are written. The application's window tests write
// theirs with it too, so it needs nothing but the standard library.
#pragma once

#include <bit>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace folv::vdp::testing {

class Bytes {
 public:
  Bytes& u8(std::uint8_t v) { return raw(&v, 1); }
  Bytes& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32)); }
  Bytes& f64(double v) { return u64(std::bit_cast<std::uint64_t>(v)); }
  Bytes& zeros(std::size_t n) { return raw(std::string(n, '\0').data(), n); }
  Bytes& raw(const void* p, std::size_t n) {
    out.append(static_cast<const char*>(p), n);
    return *this;
  }
  Bytes& raw(const std::string& s) { return raw(s.data(), s.size()); }
  std::string out;
};

inline std::string biff(std::uint16_t type, const std::string& data) {
  return Bytes().u16(type).u16(static_cast<std::uint16_t>(data.size())).raw(data).out;
}

// BIFF8 text: its length in `length_bytes`, the option byte, the characters in one
// byte each (`wide` false) or two.
inline std::string biff8_text(std::u16string_view text, bool wide = false, int length_bytes = 2) {
  Bytes b;
  length_bytes == 1 ? b.u8(static_cast<std::uint8_t>(text.size())) : b.u16(static_cast<std::uint16_t>(text.size()));
  b.u8(wide ? 1 : 0);
  for (char16_t c : text) wide ? b.u16(c) : b.u8(static_cast<std::uint8_t>(c));
  return b.out;
}

// Cells; the XF index 16 carries a date format, 17 a date-and-time format, 18 a time
// format and 19 a duration format.
inline std::string xls_number(std::uint16_t r, std::uint16_t c, double v, std::uint16_t xf = 15) {
  return biff(0x0203, Bytes().u16(r).u16(c).u16(xf).f64(v).out);
}
inline std::string xls_rk(std::uint16_t r, std::uint16_t c, std::uint32_t rk) {
  return biff(0x027E, Bytes().u16(r).u16(c).u16(15).u32(rk).out);
}
inline std::string xls_string(std::uint16_t r, std::uint16_t c, std::uint32_t sst_index) {
  return biff(0x00FD, Bytes().u16(r).u16(c).u16(15).u32(sst_index).out);
}
// A formula cell whose cached result is the eight bytes `result`, without tokens; `type`
// 0x0406 is the record id of BIFF4, which some writers of later versions use.
inline std::string xls_formula(std::uint16_t r, std::uint16_t c, const std::string& result,
                               std::uint16_t type = 0x0006) {
  return biff(type, Bytes().u16(r).u16(c).u16(15).raw(result).u16(0).u32(0).u16(0).out);
}
inline std::string formula_number(double v) { return Bytes().f64(v).out; }
// A result of `kind` (0 text, 1 boolean, 2 error, 3 empty text) with its byte.
inline std::string formula_special(std::uint8_t kind, std::uint8_t value = 0) {
  return Bytes().u8(kind).u8(0).u8(value).u8(0).u8(0).u8(0).u16(0xFFFF).out;
}

struct XlsSheet {
  std::string name;  // ASCII
  std::vector<std::string> cells;
  std::uint32_t rows = 0;  // the dimensions: last row and column + 1
  std::uint16_t columns = 0;
  bool declared = true;  // whether the sheet has its dimensions record
  std::uint8_t kind = 0;  // of its BOUNDSHEET record: 0 worksheet, 2 chart
};

struct XlsBook {
  std::vector<XlsSheet> sheets;
  std::vector<std::string> strings;  // ASCII shared strings (BIFF8)
  std::string sst;                   // the SST record and its CONTINUE records, when not from `strings`
  bool from_1904 = false;
  bool biff5 = false;  // texts in the code page, sheet names and labels included
  std::uint16_t code_page = 0x04B0;
  std::string globals;  // records after the code page
  bool padded = true;   // too long for the compound file's small-stream area
};

inline std::string bof(std::uint16_t kind, bool biff5 = false) {
  if (biff5) return biff(0x0809, Bytes().u16(0x0500).u16(kind).u16(0x0DBB).u16(0x07CC).out);
  return biff(0x0809, Bytes().u16(0x0600).u16(kind).u16(0x0DBB).u16(0x07CC).u32(0).u32(6).out);
}

inline std::string xls_workbook_stream(const XlsBook& book) {
  std::string globals = bof(0x0005, book.biff5) + biff(0x0042, Bytes().u16(book.code_page).out) + book.globals +
                        biff(0x0022, Bytes().u16(book.from_1904 ? 1 : 0).out);
  for (int i = 0; i < 20; ++i) {
    static constexpr std::uint16_t formats[] = {14, 22, 21, 46};
    const std::uint16_t format = i >= 16 ? formats[i - 16] : 0;
    globals += biff(0x00E0, Bytes().u16(0).u16(format).u16(i < 15 ? 0xFFF5 : 0x0001).zeros(14).out);
  }
  if (book.padded) globals += biff(0x005C, std::string(4200, ' '));
  std::string tail = biff(0x000A, "");
  if (!book.sst.empty()) {
    tail = book.sst + tail;
  } else if (!book.biff5) {
    Bytes sst;
    sst.u32(static_cast<std::uint32_t>(book.strings.size())).u32(static_cast<std::uint32_t>(book.strings.size()));
    for (const auto& s : book.strings) sst.raw(biff8_text(std::u16string(s.begin(), s.end())));
    tail = biff(0x00FC, sst.out) + tail;
  }
  std::size_t boundsheets = 0;
  for (const auto& s : book.sheets) boundsheets += 4 + 6 + (book.biff5 ? 1 : 2) + s.name.size();
  std::size_t offset = globals.size() + boundsheets + tail.size();
  std::string records, substreams;
  for (const auto& s : book.sheets) {
    Bytes name;
    name.u8(static_cast<std::uint8_t>(s.name.size()));
    if (!book.biff5) name.u8(0);
    records +=
        biff(0x0085, Bytes().u32(static_cast<std::uint32_t>(offset)).u8(0).u8(s.kind).raw(name.out).raw(s.name).out);
    std::string sheet = bof(s.kind == 2 ? 0x0020 : 0x0010, book.biff5);
    if (s.declared && book.biff5) {
      sheet += biff(0x0200, Bytes().u16(0).u16(static_cast<std::uint16_t>(s.rows)).u16(0).u16(s.columns).u16(0).out);
    } else if (s.declared) {
      sheet += biff(0x0200, Bytes().u32(0).u32(s.rows).u16(0).u16(s.columns).u16(0).out);
    }
    for (const auto& cell : s.cells) sheet += cell;
    sheet += biff(0x000A, "");
    offset += sheet.size();
    substreams += sheet;
  }
  return globals + records + tail + substreams;
}

inline std::string xls_workbook_stream(const std::vector<XlsSheet>& sheets, const std::vector<std::string>& strings,
                                       bool from_1904) {
  return xls_workbook_stream(XlsBook{.sheets = sheets, .strings = strings, .from_1904 = from_1904});
}

struct CompoundStream {
  std::u16string name;
  std::string bytes;
};

// A compound file holding `streams` in the root storage, each the right sibling of the
// one before: the allocation table in sector 0, the directory in sector 1, the streams of
// 4096 bytes or more from sector 2 on, then, when there are shorter ones, the small-stream
// table and the small-stream area that hold them.
inline void write_compound(const std::string& path, const std::vector<CompoundStream>& streams) {
  constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD;
  Bytes fat, small_table, regular, small_area, directory;
  fat.u32(kFatSector).u32(kEnd);
  std::vector<std::uint32_t> starts;
  std::uint32_t next = 2, next_small = 0;
  for (const auto& s : streams) {
    if (s.bytes.size() >= 4096) {
      const auto sectors = static_cast<std::uint32_t>((s.bytes.size() + 511) / 512);
      starts.push_back(next);
      for (std::uint32_t i = 0; i < sectors; ++i) fat.u32(i + 1 == sectors ? kEnd : next + i + 1);
      regular.raw(s.bytes).zeros(sectors * 512 - s.bytes.size());
      next += sectors;
    } else {
      const auto sectors = static_cast<std::uint32_t>((s.bytes.size() + 63) / 64);
      starts.push_back(next_small);
      for (std::uint32_t i = 0; i < sectors; ++i) small_table.u32(i + 1 == sectors ? kEnd : next_small + i + 1);
      small_area.raw(s.bytes).zeros(sectors * 64 - s.bytes.size());
      next_small += sectors;
    }
  }
  const bool small = next_small > 0;
  const std::uint32_t small_table_sector = next, small_area_sector = next + 1;
  const auto area_sectors = static_cast<std::uint32_t>((small_area.out.size() + 511) / 512);
  if (small) {
    fat.u32(kEnd);
    for (std::uint32_t i = 0; i < area_sectors; ++i) fat.u32(i + 1 == area_sectors ? kEnd : small_area_sector + i + 1);
    while (small_table.out.size() < 512) small_table.u32(kFree);
    small_area.zeros(area_sectors * 512 - small_area.out.size());
  }
  while (fat.out.size() < 512) fat.u32(kFree);

  auto entry = [&](std::u16string_view name, std::uint8_t type, std::uint32_t sibling, std::uint32_t child,
                   std::uint32_t start, std::uint64_t size) {
    Bytes e;
    for (char16_t c : name) e.u16(c);
    e.zeros(64 - 2 * name.size());
    e.u16(name.empty() ? 0 : static_cast<std::uint16_t>(2 * name.size() + 2)).u8(type).u8(1);
    e.u32(kFree).u32(sibling).u32(child).zeros(16 + 4 + 16).u32(start).u64(size);
    directory.raw(e.out);
  };
  entry(u"Root Entry", 5, kFree, streams.empty() ? kFree : 1, small ? small_area_sector : kEnd, next_small * 64);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const auto sibling = i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : kFree;
    entry(streams[i].name, 2, sibling, kFree, starts[i], streams[i].bytes.size());
  }
  while (directory.out.size() < 512) entry(u"", 0, kFree, kFree, 0, 0);

  Bytes file;
  file.raw("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)
      .zeros(16)
      .u16(0x003E)
      .u16(0x0003)
      .u16(0xFFFE)
      .u16(9)
      .u16(6)
      .zeros(6)
      .u32(0)
      .u32(1)
      .u32(1)
      .u32(0)
      .u32(0x1000)
      .u32(small ? small_table_sector : kEnd)
      .u32(small ? 1 : 0)
      .u32(kEnd)
      .u32(0)
      .u32(0);
  for (int i = 1; i < 109; ++i) file.u32(kFree);
  file.raw(fat.out).raw(directory.out).raw(regular.out);
  if (small) file.raw(small_table.out).raw(small_area.out);
  std::ofstream(path, std::ios::binary).write(file.out.data(), static_cast<std::streamsize>(file.out.size()));
}

// An XLS file of the workbook `stream`; with `small_stream`, a stream of that many bytes
// follows in the small-stream area, as writers store document summaries.
inline void write_xls(const std::string& path, const std::string& stream, std::uint32_t small_stream = 0) {
  std::vector<CompoundStream> streams = {{u"Workbook", stream}};
  if (small_stream) streams.push_back({u"\x05SummaryInformation", std::string(small_stream, 'S')});
  write_compound(path, streams);
}

}  // namespace folv::vdp::testing
