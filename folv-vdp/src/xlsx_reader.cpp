// The XLSX (and XLSM, XLAM) reader: the workbook's sheet list and relationships, the
// shared strings, and each worksheet's cells, all streamed.
#include <charconv>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "folv/core/utf8.hpp"
#include "opc_package.hpp"
#include "workbook.hpp"
#include "xml_stream.hpp"
#include "zip_archive.hpp"

namespace folv::vdp {
namespace {

// The UTF-16 unit of the escape "_xHHHH_" at `k` of `text`, or none.
std::optional<char16_t> escaped_unit(std::string_view text, std::size_t k) {
  // An escape is seven characters long. The length is tested before text[k + 6] is touched, and k
  // must not pass the end, where substr would throw; decode_escapes keeps to this when it looks at
  // k + 7, having just found a whole escape at k.
  if (text.substr(k, 2) != "_x" || k + 7 > text.size() || text[k + 6] != '_') return std::nullopt;
  unsigned code = 0;
  auto [end, ec] = std::from_chars(text.data() + k + 2, text.data() + k + 6, code, 16);
  // All four digits must be read: "_x41G0_" stops at the G and is no escape.
  if (ec != std::errc() || end != text.data() + k + 6) return std::nullopt;
  return static_cast<char16_t>(code);
}

// "_xHHHH_" stands for the UTF-16 unit HHHH in the text of an Office Open XML string; a
// character beyond the first plane is the escapes of its two surrogates one after the
// other. A lone surrogate stands for no character, and its escape is kept as text.
std::string decode_escapes(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  auto high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  auto low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  std::string out;
  for (std::size_t k = 0; k < text.size();) {
    if (const auto unit = escaped_unit(text, k)) {
      // What has been decoded is not looked at again, so an escaped underscore protects the text
      // behind it: "_x005F_x0041_" gives "_", then the plain "x0041_", together "_x0041_" and not
      // "A".
      if (!high(*unit) && !low(*unit)) {
        core::append_utf8(out, *unit);
        k += 7;
        continue;
      }
      if (const auto next = escaped_unit(text, k + 7); high(*unit) && next && low(*next)) {
        // Each surrogate gives ten bits: for D83D and DE00 this is 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        core::append_utf8(out, 0x10000 + ((char32_t{*unit} - 0xD800) << 10) + (char32_t{*next} - 0xDC00));
        k += 14;
        continue;
      }
    }
    out += text[k++];
  }
  return out;
}

// "AB12" as the 0-based column and row.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_reference(std::string_view ref) {
  std::uint64_t column = 0, row = 0;
  std::size_t k = 0;
  for (; k < ref.size() && ref[k] >= 'A' && ref[k] <= 'Z'; ++k) {
    // Letters are digits of base 26 that run from 1 to 26, so "AB" is 1 * 26 + 2 = 28, and 27 once
    // counted from 0.
    column = column * 26 + static_cast<std::uint64_t>(ref[k] - 'A' + 1);
    // Testing after each letter also keeps a long run of letters from overflowing the number.
    if (column > SheetCells::kMaxColumns) return std::nullopt;
  }
  if (k == 0 || k == ref.size()) return std::nullopt;
  auto [end, ec] = std::from_chars(ref.data() + k, ref.data() + ref.size(), row);
  // Row 0 is refused, so the subtraction below cannot wrap. Text after the digits is refused as
  // well.
  if (ec != std::errc() || end != ref.data() + ref.size() || row == 0 || row > SheetCells::kMaxRows) {
    return std::nullopt;
  }
  return std::pair{static_cast<std::uint32_t>(column - 1), static_cast<std::uint32_t>(row - 1)};
}

// Collects one string for each si element, joined from all its t elements. One handler takes every
// shared string part in turn, so the indexes run on from part to part.
class SharedStrings : public XmlHandler {
 public:
  std::vector<std::string> strings;

  void start(std::string_view name, const char**) override {
    const auto local = xml_local_name(name);
    if (local == "si") {
      current_.clear();
    } else if (local == "rPh") {
      // While an rPh is open its t elements are passed over, so that a phonetic reading does not
      // get mixed into the string.
      ++phonetic_;
    } else if (local == "t" && phonetic_ == 0) {
      in_text_ = true;
    }
  }
  void end(std::string_view name) override {
    const auto local = xml_local_name(name);
    if (local == "si") {
      // An item without text still adds an empty string; otherwise each later index would be one
      // off. Decoding waits for the end of the item, when an escape split between two calls of
      // text() is whole again.
      strings.push_back(decode_escapes(current_));
    } else if (local == "rPh") {
      --phonetic_;
    } else if (local == "t") {
      in_text_ = false;
    }
  }
  void text(std::string_view t) override {
    if (in_text_) current_ += t;
  }

 private:
  std::string current_;
  bool in_text_ = false;
  int phonetic_ = 0;
};

// A number as the file's schema writes one (xsd:double): blanks around it, a plus sign.
std::optional<double> xml_double(std::string_view v) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = v.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::nullopt;
  // std::from_chars accepts neither leading blanks nor a plus sign, so both are taken off first.
  v = v.substr(first, v.find_last_not_of(kBlanks) - first + 1);
  // The plus goes only when no second sign follows: "+5" reads as 5, while "+-5" keeps its plus
  // and fails below.
  if (v.size() > 1 && v[0] == '+' && v[1] != '-' && v[1] != '+') v.remove_prefix(1);
  double number = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), number);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return number;
}

// Builds a worksheet's cells from the XML events: start() fixes a cell's position and type, text()
// gathers its characters, and end() converts them and adds the cell. The shared strings are held
// by reference and must outlive the handler.
class WorksheetHandler : public XmlHandler {
 public:
  WorksheetHandler(const std::vector<std::string>& shared, std::string_view sheet)
      : shared_(shared), sheet_(core::text::quoted(sheet)) {}
  SheetCells cells;

  void start(std::string_view name, const char** a) override {
    const auto local = xml_local_name(name);
    if (local == "row") {
      const char* r = xml_attribute(a, "r");
      std::uint64_t row = next_row_;
      if (r) std::from_chars(r, r + std::char_traits<char>::length(r), row);
      // The attribute counts rows from 1, row_ from 0: a row marked 5 sets row_ to 4 and next_row_
      // to 5. A row without a number, or numbered 0, takes the place after the previous one.
      row_ = r && row > 0 ? row - 1 : next_row_;
      next_row_ = row_ + 1;
      next_column_ = 0;
    } else if (local == "c") {
      in_cell_ = true;
      value_.clear();
      inline_text_.clear();
      has_value_ = false;
      const char* t = xml_attribute(a, "t");
      type_ = t ? t : "n";
      // A cell without a reference stands right after the one before it: behind C1, column 2, it
      // gets column 3, which is D.
      column_ = next_column_;
      if (const char* r = xml_attribute(a, "r")) {
        auto ref = parse_reference(r);
        if (!ref) return fail(VdpError::excel(fmt::format("bad cell reference {}", r)));
        column_ = ref->first;
        // The cell's own reference overrides the row element's number, and next_row_ follows it so
        // that a later row without a number still comes after this one.
        row_ = ref->second;
        next_row_ = row_ + 1;
      }
      next_column_ = column_ + 1;
    } else if (in_cell_ && local == "v") {
      in_value_ = true;
      // Set by the element and not by its text, so that cell_value can tell an empty v from a
      // missing one.
      has_value_ = true;
    } else if (in_cell_ && local == "rPh") {
      ++phonetic_;
    } else if (in_cell_ && local == "t" && phonetic_ == 0) {
      in_inline_ = true;
    }
  }

  void end(std::string_view name) override {
    const auto local = xml_local_name(name);
    if (local == "v") {
      in_value_ = false;
    } else if (local == "t") {
      in_inline_ = false;
    } else if (local == "rPh") {
      --phonetic_;
    } else if (local == "c" && in_cell_) {
      in_cell_ = false;
      auto value = cell_value();
      if (!value) return fail(value.error());
      if (auto added = cells.add(row_, column_, *value); !added) return fail(added.error());
    }
  }

  void text(std::string_view t) override {
    if (in_value_) value_ += t;
    if (in_inline_) inline_text_ += t;
  }

 private:
  void fail(VdpError error) {
    // The handler methods return nothing, so an error is left in the inherited stop and failure.
    stop = true;
    failure = std::move(error);
  }

  std::expected<SheetValue, VdpError> cell_value() const {
    // Comes before the has_value_ test because an inline string has its text in t elements;
    // without a v it would otherwise count as an empty cell.
    if (type_ == "inlineStr") return SheetValue(decode_escapes(inline_text_));
    if (!has_value_) return SheetValue();
    // An empty value is an empty cell (writers leave a formula's uncalculated result so),
    // but for a formula's empty text.
    if (value_.empty()) return type_ == "str" ? SheetValue(std::string()) : SheetValue();
    if (type_ == "s") {
      std::size_t index = 0;
      auto [end, ec] = std::from_chars(value_.data(), value_.data() + value_.size(), index);
      // The whole value must be a number below the count of strings: "3x" is refused, and so is 3
      // when there are three strings.
      if (ec != std::errc() || end != value_.data() + value_.size() || index >= shared_.size()) {
        return std::unexpected(VdpError::excel(fmt::format("sheet {}, cell {}: shared string {} does not exist", sheet_,
                                                           cell_reference(row_, column_), core::text::quoted(value_))));
      }
      // SharedStrings has already decoded the escapes. Decoding again would turn a literal
      // "_x0041_" into "A".
      return SheetValue(shared_[index]);
    }
    if (type_ == "str") return SheetValue(decode_escapes(value_));
    if (type_ == "b") return SheetValue(value_ == "1" || value_ == "true");
    if (type_ == "e") {
      if (auto kind = cell_error_from_text(value_)) return SheetValue(*kind);
      // An error text that is not recognised is kept as plain text and does not fail the sheet.
      return SheetValue(value_);
    }
    if (type_ == "d") return SheetValue(IsoText{value_});
    // Cells of type n, those without a type and those of a type not named above all end here, and
    // must hold a number.
    if (auto number = xml_double(value_)) return SheetValue(*number);
    return std::unexpected(VdpError::excel(fmt::format("sheet {}, cell {}: the number {} does not read", sheet_,
                                                       cell_reference(row_, column_), core::text::quoted(value_))));
  }

  const std::vector<std::string>& shared_;
  std::string sheet_;  // quoted, for the errors
  std::uint64_t row_ = 0, next_row_ = 0;
  std::uint32_t column_ = 0, next_column_ = 0;
  bool in_cell_ = false, in_value_ = false, in_inline_ = false, has_value_ = false;
  int phonetic_ = 0;
  std::string type_, value_, inline_text_;
};

// Takes the sheet list from the workbook part on opening and parses a worksheet only when asked.
// The shared strings are loaded with the first worksheet and then reused.
class XlsxReader final : public WorkbookReader {
 public:
  static OpenedWorkbook open(const std::string& path) {
    auto fail = [](const VdpError& error) -> OpenedWorkbook { return std::unexpected(error.within("XLSX")); };
    auto zip = ZipArchive::open(path);
    if (!zip) return fail(zip.error());

    auto workbook = office_document(*zip, "xl/workbook.xml");
    if (!workbook) return fail(workbook.error());
    if (!zip->contains(*workbook))
      return fail(VdpError::excel(fmt::format("{} is not a workbook: it has no {}", path, *workbook)));

    auto reader = std::unique_ptr<XlsxReader>(new XlsxReader(std::move(*zip)));
    auto rels = read_relationships(reader->zip_, *workbook);
    if (!rels) return fail(rels.error());
    reader->parts_.relationships = std::move(*rels);

    struct Handler : XmlHandler {
      std::vector<std::pair<std::string, std::string>> sheets;  // name, relationship id
      void start(std::string_view name, const char** a) override {
        if (xml_local_name(name) != "sheet") return;
        const char* sheet = xml_attribute(a, "name");
        const char* id = nullptr;
        // The attributes are a flat array of names and values in turn, ended by a null pointer.
        for (const char** p = a; *p; p += 2) {
          const std::string_view attribute = p[0];
          // Only an id attribute inside a namespace is the relationship id. The '|' separates the
          // namespace from the local name, so the prefix the file chose does not matter, and a
          // plain id or sheetId is not taken.
          if (attribute.find('|') != std::string_view::npos && xml_local_name(attribute) == "id") id = p[1];
        }
        // A sheet without a relationship id is still listed, with an empty one, so that names and
        // ids stay paired.
        if (sheet) sheets.emplace_back(sheet, id ? id : "");
      }
      void end(std::string_view) override {}
    } handler;
    auto parsed = parse_xml_entry(reader->zip_, *workbook, handler);
    if (!parsed) return fail(parsed.error());
    for (auto& [name, id] : handler.sheets) {
      reader->parts_.names.push_back(name);
      reader->parts_.sheet_ids.push_back(id);
    }
    return reader;
  }

  const std::vector<std::string>& sheet_names() const override { return parts_.names; }
  bool is_worksheet(std::string_view name) const override {
    auto part = parts_.worksheet(name);
    return part && *part;
  }

  std::expected<SheetCells, VdpError> read_sheet(std::string_view name) override {
    auto fail = [](const VdpError& error) -> std::expected<SheetCells, VdpError> {
      return std::unexpected(error.within("XLSX"));
    };
    auto part = parts_.worksheet(name);
    if (!part) return fail(part.error());
    if (!*part) return SheetCells();

    if (!shared_) {
      SharedStrings strings;
      for (const std::string& target : parts_.shared_string_parts()) {
        auto parsed = parse_xml_entry(zip_, target, strings);
        if (!parsed) return fail(parsed.error());
      }
      // Stored only after every part has parsed, so a failed load is tried again by the next call.
      shared_ = std::move(strings.strings);
    }
    WorksheetHandler sheet(*shared_, name);
    auto parsed = parse_xml_entry(zip_, (*part)->target, sheet);
    if (!parsed) return fail(parsed.error());
    // The cells are a member of a local object, which a return would copy, hence the explicit
    // move.
    return std::move(sheet.cells);
  }

 private:
  explicit XlsxReader(ZipArchive zip) : zip_(std::move(zip)) {}

  ZipArchive zip_;
  WorkbookParts parts_;
  std::optional<std::vector<std::string>> shared_;
};

}  // namespace

OpenedWorkbook open_xlsx(const std::string& path) { return XlsxReader::open(path); }

}  // namespace folv::vdp
