// The XLSB reader: the binary records of the workbook, shared strings and worksheet
// parts, inside the same package structure as XLSX.
#include <bit>
#include <cstring>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "folv/core/utf8.hpp"
#include "opc_package.hpp"
#include "workbook.hpp"
#include "zip_archive.hpp"

namespace folv::vdp {
namespace {

// Record types.
constexpr std::uint32_t kRowHeader = 0;
// The cell types run without a gap from 1 to 11, and read_sheet relies on it: once the row header,
// 0, is dealt with, it takes every type up to kFormulaError for a cell.
constexpr std::uint32_t kCellBlank = 1;
constexpr std::uint32_t kCellRk = 2;
constexpr std::uint32_t kCellError = 3;
constexpr std::uint32_t kCellBool = 4;
constexpr std::uint32_t kCellReal = 5;
constexpr std::uint32_t kCellString = 6;
constexpr std::uint32_t kCellSharedString = 7;
constexpr std::uint32_t kFormulaString = 8;
constexpr std::uint32_t kFormulaNumber = 9;
constexpr std::uint32_t kFormulaBool = 10;
constexpr std::uint32_t kFormulaError = 11;
constexpr std::uint32_t kSharedStringItem = 19;
constexpr std::uint32_t kSheetEntry = 156;

// A record's payload, read front to back; every read past its end fails.
class Payload {
 public:
  explicit Payload(std::string_view bytes) : bytes_(bytes) {}

  std::optional<std::uint32_t> u32() {
    // Each read checks the bytes left before it moves pos_, so pos_ never passes the end and this
    // unsigned difference cannot wrap.
    if (bytes_.size() - pos_ < 4) return std::nullopt;
    std::uint32_t v = 0;
    // The least significant byte comes first, so the loop starts from the last one: the bytes 01
    // 02 00 00 give 0x0201, or 513.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes_[pos_ + static_cast<std::size_t>(i)]);
    pos_ += 4;
    return v;
  }
  std::optional<std::uint8_t> u8() {
    if (pos_ >= bytes_.size()) return std::nullopt;
    return static_cast<std::uint8_t>(bytes_[pos_++]);
  }
  std::optional<double> f64() {
    // The low half is stored first, and the declarators are evaluated in this order. With only
    // four bytes left, the low half is consumed before the high one fails.
    auto lo = u32(), hi = u32();
    if (!lo || !hi) return std::nullopt;
    return std::bit_cast<double>((std::uint64_t{*hi} << 32) | *lo);
  }
  // A count of UTF-16 units, then the units, as UTF-8; the count 0xFFFFFFFF is none.
  std::optional<std::string> wide_string() {
    auto count = u32();
    if (!count) return std::nullopt;
    if (*count == 0xFFFFFFFF) return std::string();
    // Halving the bytes left, rather than doubling the 32-bit count, keeps a count such as
    // 0x80000000 from wrapping to 0. The test also comes before the allocation, so a string is
    // never sized beyond what the payload holds: 7 bytes left allow 3 units.
    if ((bytes_.size() - pos_) / 2 < *count) return std::nullopt;
    std::u16string units(*count, u'\0');
    for (std::uint32_t i = 0; i < *count; ++i) {
      const std::size_t at = pos_ + 2 * std::size_t{i};
      units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes_[at]) |
                                       static_cast<unsigned char>(bytes_[at + 1]) << 8);
    }
    pos_ += 2 * std::size_t{*count};
    return core::utf16_to_utf8(units);
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

using RecordSink = std::function<std::expected<void, VdpError>(std::uint32_t type, Payload)>;

// Streams the records of an entry: a type of one or two 7-bit groups and a size of up to
// four, each group's high bit marking that another follows.
std::expected<void, VdpError> read_records(const ZipArchive& zip, std::string_view entry, const RecordSink& sink) {
  // Bytes received but not yet decoded. A chunk may end anywhere, even inside a record's type or
  // size, so the unfinished tail waits here for the next chunk.
  std::string pending;
  std::optional<VdpError> failure;
  auto read = zip.read(entry, [&](std::string_view chunk) {
    pending.append(chunk);
    std::size_t pos = 0;
    for (;;) {
      std::size_t k = pos;
      // Reads one number at k, lowest seven bits first, and returns false when the bytes run out
      // before it ends. The bytes 0x9C 0x01 give 0x1C + (1 << 7) = 156, which is kSheetEntry.
      // After `most` bytes the number ends, whatever the last high bit says.
      auto group = [&](int most, std::uint32_t& value) {
        value = 0;
        for (int i = 0; i < most; ++i) {
          if (k >= pending.size()) return false;
          const auto b = static_cast<unsigned char>(pending[k++]);
          value |= std::uint32_t{b & 0x7Fu} << (7 * i);
          if (!(b & 0x80)) return true;
        }
        return true;
      };
      std::uint32_t type = 0, size = 0;
      // On an incomplete record pos still marks its start, so the record is decoded again from its
      // type once more bytes are there.
      if (!group(2, type) || !group(4, size) || pending.size() - k < size) break;
      // The payload is a view into pending, which the erase below and the next append change, so a
      // sink must copy whatever it keeps.
      if (auto r = sink(type, Payload(std::string_view(pending).substr(k, size))); !r) {
        // The callback itself can only return a bool, so the sink's error is carried out in
        // failure.
        failure = std::move(r.error());
        return false;
      }
      pos = k + size;
    }
    // Erasing once a chunk, not once a record, avoids moving the remaining bytes for each small
    // record.
    pending.erase(0, pos);
    return true;
  });
  if (!read) return std::unexpected(std::move(read.error()));
  if (failure) return std::unexpected(failure->within(entry));
  if (!pending.empty()) return std::unexpected(VdpError::excel(fmt::format("{}: the last record is cut short", entry)));
  return {};
}

// Reads the sheet list on opening and a sheet's cells on request. The shared strings are loaded by
// the first worksheet read and kept for the later ones, while the archive stays open in zip_.
class XlsbReader final : public WorkbookReader {
 public:
  static OpenedWorkbook open(const std::string& path) {
    auto fail = [](const VdpError& error) -> OpenedWorkbook { return std::unexpected(error.within("XLSB")); };
    auto zip = ZipArchive::open(path);
    if (!zip) return fail(zip.error());
    auto workbook = office_document(*zip, "xl/workbook.bin");
    if (!workbook) return fail(workbook.error());
    // A package whose workbook part is XML, such as xl/workbook.xml, is turned away here, before
    // its text could be taken for binary records.
    if (!workbook->ends_with(".bin") || !zip->contains(*workbook)) {
      return fail(VdpError::excel(fmt::format("{} is not a binary workbook", path)));
    }
    // The archive moves into the reader, so from here on it is reached through reader->zip_. The
    // constructor is private, which rules out std::make_unique.
    auto reader = std::unique_ptr<XlsbReader>(new XlsbReader(std::move(*zip)));
    auto rels = read_relationships(reader->zip_, *workbook);
    if (!rels) return fail(rels.error());
    reader->parts_.relationships = std::move(*rels);
    auto read =
        read_records(reader->zip_, *workbook, [&](std::uint32_t type, Payload p) -> std::expected<void, VdpError> {
          if (type != kSheetEntry) return {};
          // The two leading numbers are read only to reach the strings behind them; neither one
          // leaves a sheet out of the list. The relationship id stands before the name.
          auto state = p.u32(), tab = p.u32();
          auto id = p.wide_string(), name = p.wide_string();
          if (!state || !tab || !id || !name) return std::unexpected(VdpError::excel("a sheet entry is cut short"));
          // The names and ids are pushed together, so one index serves both lists.
          reader->parts_.names.push_back(std::move(*name));
          reader->parts_.sheet_ids.push_back(std::move(*id));
          return {};
        });
    if (!read) return fail(read.error());
    return reader;
  }

  const std::vector<std::string>& sheet_names() const override { return parts_.names; }
  bool is_worksheet(std::string_view name) const override {
    auto part = parts_.worksheet(name);
    return part && *part;
  }

  std::expected<SheetCells, VdpError> read_sheet(std::string_view name) override {
    auto fail = [](const VdpError& error) -> std::expected<SheetCells, VdpError> {
      return std::unexpected(error.within("XLSB"));
    };
    auto part = parts_.worksheet(name);
    if (!part) return fail(part.error());
    if (!*part) return SheetCells();

    // The strings must be there before any cell is read, because cell_value dereferences shared_.
    // They are gathered in a local and stored only when every part has been read, so after a
    // failure the next call starts over instead of using a partial list.
    if (!shared_) {
      std::vector<std::string> strings;
      for (const std::string& target : parts_.shared_string_parts()) {
        auto read = read_records(zip_, target, [&](std::uint32_t type, Payload p) -> std::expected<void, VdpError> {
          if (type != kSharedStringItem) return {};
          auto flags = p.u8();
          auto text = p.wide_string();
          if (!flags || !text) return std::unexpected(VdpError::excel("a shared string is cut short"));
          strings.push_back(std::move(*text));
          return {};
        });
        if (!read) return fail(read.error());
      }
      shared_ = std::move(strings);
    }

    SheetCells cells;
    // A cell record holds its column but not its row, so a cell belongs to the row header met
    // last. The order of the records therefore matters.
    std::uint32_t row = 0;
    auto read =
        read_records(zip_, (*part)->target, [&](std::uint32_t type, Payload p) -> std::expected<void, VdpError> {
          if (type == kRowHeader) {
            auto r = p.u32();
            if (!r) return std::unexpected(VdpError::excel("a row header is cut short"));
            row = *r;
            return {};
          }
          if (type > kFormulaError) return {};
          auto column = p.u32();
          // The style is read to step over it and is not used further: a number comes out as
          // stored, whatever its format.
          auto style = p.u32();
          if (!column || !style) return std::unexpected(VdpError::excel("a cell is cut short"));
          auto value = cell_value(type, p);
          if (!value) return std::unexpected(std::move(value.error()));
          if (auto added = cells.add(row, *column, *value); !added) return std::unexpected(added.error());
          return {};
        });
    if (!read) return fail(read.error());
    return cells;
  }

 private:
  explicit XlsbReader(ZipArchive zip) : zip_(std::move(zip)) {}

  // Expects p just behind the column and style. A formula's cached result stands in the same place
  // as a plain cell's value, so the two share a branch, and the bytes after the result are left
  // unread.
  std::expected<SheetValue, VdpError> cell_value(std::uint32_t type, Payload& p) const {
    const auto cut = [] { return std::unexpected(VdpError::excel("a cell is cut short")); };
    switch (type) {
      case kCellBlank: return SheetValue();
      case kCellRk: {
        auto rk = p.u32();
        if (!rk) return cut();
        return rk_value(*rk);
      }
      case kCellError:
      case kFormulaError: {
        auto code = p.u8();
        if (!code) return cut();
        return cell_error_value(*code);
      }
      case kCellBool:
      case kFormulaBool: {
        auto b = p.u8();
        if (!b) return cut();
        return SheetValue(*b != 0);
      }
      case kCellReal:
      case kFormulaNumber: {
        auto v = p.f64();
        if (!v) return cut();
        return SheetValue(*v);
      }
      case kCellString:
      case kFormulaString: {
        auto s = p.wide_string();
        if (!s) return cut();
        return SheetValue(std::move(*s));
      }
      case kCellSharedString: {
        auto index = p.u32();
        if (!index) return cut();
        // Indexes count from 0 across all the shared string parts: with three strings, 0 to 2 are
        // valid.
        if (*index >= shared_->size())
          return std::unexpected(VdpError::excel(fmt::format("shared string {} does not exist", *index)));
        return SheetValue((*shared_)[*index]);
      }
      default: return SheetValue();
    }
  }

  ZipArchive zip_;
  WorkbookParts parts_;
  // Unset means not loaded yet. A workbook without shared strings ends up with an empty vector
  // instead, so it is not searched again.
  std::optional<std::vector<std::string>> shared_;
};

}  // namespace

OpenedWorkbook open_xlsb(const std::string& path) { return XlsbReader::open(path); }

}  // namespace folv::vdp
