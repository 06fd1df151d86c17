// XLS workbooks written by the tests: BIFF8 records inside a compound file of one
// stream, "Workbook". Only the records a reader needs are written.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "source_files.hpp"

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

// Cells; the XF index 16 carries a date format, 17 a date-and-time format.
inline std::string xls_number(std::uint16_t r, std::uint16_t c, double v, std::uint16_t xf = 15) {
  return biff(0x0203, Bytes().u16(r).u16(c).u16(xf).f64(v).out);
}
inline std::string xls_rk(std::uint16_t r, std::uint16_t c, std::uint32_t rk) {
  return biff(0x027E, Bytes().u16(r).u16(c).u16(15).u32(rk).out);
}
inline std::string xls_string(std::uint16_t r, std::uint16_t c, std::uint32_t sst_index) {
  return biff(0x00FD, Bytes().u16(r).u16(c).u16(15).u32(sst_index).out);
}

struct XlsSheet {
  std::string name;  // ASCII
  std::vector<std::string> cells;
  std::uint32_t rows = 0;  // the dimensions: last row and column + 1
  std::uint16_t columns = 0;
  bool declared = true;  // whether the sheet has its dimensions record
};

inline std::string bof(std::uint16_t kind) {
  return biff(0x0809, Bytes().u16(0x0600).u16(kind).u16(0x0DBB).u16(0x07CC).u32(0).u32(6).out);
}

inline std::string xls_workbook_stream(const std::vector<XlsSheet>& sheets, const std::vector<std::string>& strings,
                                       bool from_1904) {
  std::string globals =
      bof(0x0005) + biff(0x0042, Bytes().u16(0x04B0).out) + biff(0x0022, Bytes().u16(from_1904 ? 1 : 0).out);
  for (int i = 0; i < 18; ++i) {
    const std::uint16_t format = i == 16 ? 14 : i == 17 ? 22 : 0;
    globals += biff(0x00E0, Bytes().u16(0).u16(format).u16(i < 15 ? 0xFFF5 : 0x0001).zeros(14).out);
  }
  // Padding, so that the stream is too long for the compound file's small-stream area.
  globals += biff(0x005C, std::string(4200, ' '));
  Bytes sst;
  sst.u32(static_cast<std::uint32_t>(strings.size())).u32(static_cast<std::uint32_t>(strings.size()));
  for (const auto& s : strings) sst.u16(static_cast<std::uint16_t>(s.size())).u8(0).raw(s);
  const std::string tail = biff(0x00FC, sst.out) + biff(0x000A, "");

  std::size_t boundsheets = 0;
  for (const auto& s : sheets) boundsheets += 4 + 8 + s.name.size();
  std::size_t offset = globals.size() + boundsheets + tail.size();
  std::string records, substreams;
  for (const auto& s : sheets) {
    records += biff(0x0085, Bytes()
                                .u32(static_cast<std::uint32_t>(offset))
                                .u8(0)
                                .u8(0)
                                .u8(static_cast<std::uint8_t>(s.name.size()))
                                .u8(0)
                                .raw(s.name)
                                .out);
    std::string sheet = bof(0x0010);
    if (s.declared) sheet += biff(0x0200, Bytes().u32(0).u32(s.rows).u16(0).u16(s.columns).u16(0).out);
    for (const auto& cell : s.cells) sheet += cell;
    sheet += biff(0x000A, "");
    offset += sheet.size();
    substreams += sheet;
  }
  return globals + records + tail + substreams;
}

// A compound file holding `stream` as "Workbook": the allocation table in sector 0, the
// directory in sector 1, the stream from sector 2 on. With `small_stream`, a stream of
// that many bytes follows in the small-stream area, as writers store document summaries:
// its table in the sector after the workbook, the area in the one after that.
inline void write_xls(const std::string& path, const std::string& stream, std::uint32_t small_stream = 0) {
  constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD;
  const std::uint32_t sectors = static_cast<std::uint32_t>((stream.size() + 511) / 512);
  const std::uint32_t small_table = 2 + sectors, small_area = small_table + 1;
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
      .u32(small_stream ? small_table : kEnd)
      .u32(small_stream ? 1 : 0)
      .u32(kEnd)
      .u32(0)
      .u32(0);
  for (int i = 1; i < 109; ++i) file.u32(kFree);
  Bytes fat;
  fat.u32(kFatSector).u32(kEnd);
  for (std::uint32_t i = 0; i < sectors; ++i) fat.u32(i + 1 == sectors ? kEnd : 2 + i + 1);
  if (small_stream) fat.u32(kEnd).u32(kEnd);
  while (fat.out.size() < 512) fat.u32(kFree);
  file.raw(fat.out);
  auto entry = [&](std::u16string name, std::uint8_t type, std::uint32_t sibling, std::uint32_t child,
                   std::uint32_t start, std::uint64_t size) {
    Bytes e;
    for (char16_t c : name) e.u16(c);
    e.zeros(64 - 2 * name.size());
    e.u16(name.empty() ? 0 : static_cast<std::uint16_t>(2 * name.size() + 2)).u8(type).u8(1);
    e.u32(kFree).u32(sibling).u32(child).zeros(16 + 4 + 16).u32(start).u64(size);
    file.raw(e.out);
  };
  const std::uint32_t small_sectors = (small_stream + 63) / 64;
  entry(u"Root Entry", 5, kFree, 1, small_stream ? small_area : kEnd, small_sectors * 64);
  entry(u"Workbook", 2, small_stream ? 2 : kFree, kFree, 2, stream.size());
  if (small_stream) {
    entry(u"\x05SummaryInformation", 2, kFree, kFree, 0, small_stream);
  } else {
    entry(u"", 0, kFree, kFree, 0, 0);
  }
  entry(u"", 0, kFree, kFree, 0, 0);
  file.raw(stream).zeros(sectors * 512 - stream.size());
  if (small_stream) {
    Bytes table;
    for (std::uint32_t i = 0; i < small_sectors; ++i) table.u32(i + 1 == small_sectors ? kEnd : i + 1);
    while (table.out.size() < 512) table.u32(kFree);
    file.raw(table.out).raw(std::string(small_sectors * 64, 'S')).zeros(512 - small_sectors * 64);
  }
  write_file(path, file.out);
}

}  // namespace folv::vdp::testing
