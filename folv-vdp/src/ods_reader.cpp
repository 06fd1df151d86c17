// The ODS reader: the tables of content.xml, streamed, with repeated rows and columns
// expanded only where they hold values.
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "workbook.hpp"
#include "xml_stream.hpp"
#include "zip_archive.hpp"

namespace folv::vdp {
namespace {

constexpr std::string_view kContent = "content.xml";

// Names are compared as the namespace URI, a '|' and the local name, so the prefix a document
// picks has no effect. These are macros because adjacent literals join at compile time, which
// string_view constants do not.
#define FOLV_ODS_NS_TABLE "urn:oasis:names:tc:opendocument:xmlns:table:1.0|"
#define FOLV_ODS_NS_OFFICE "urn:oasis:names:tc:opendocument:xmlns:office:1.0|"
#define FOLV_ODS_NS_TEXT "urn:oasis:names:tc:opendocument:xmlns:text:1.0|"

constexpr std::string_view kTable = FOLV_ODS_NS_TABLE "table";
constexpr std::string_view kRow = FOLV_ODS_NS_TABLE "table-row";
constexpr std::string_view kCell = FOLV_ODS_NS_TABLE "table-cell";
constexpr std::string_view kCoveredCell = FOLV_ODS_NS_TABLE "covered-table-cell";
constexpr std::string_view kTableName = FOLV_ODS_NS_TABLE "name";
constexpr std::string_view kRowsRepeated = FOLV_ODS_NS_TABLE "number-rows-repeated";
constexpr std::string_view kColumnsRepeated = FOLV_ODS_NS_TABLE "number-columns-repeated";
constexpr std::string_view kValueType = FOLV_ODS_NS_OFFICE "value-type";
constexpr std::string_view kValue = FOLV_ODS_NS_OFFICE "value";
constexpr std::string_view kDateValue = FOLV_ODS_NS_OFFICE "date-value";
constexpr std::string_view kTimeValue = FOLV_ODS_NS_OFFICE "time-value";
constexpr std::string_view kBooleanValue = FOLV_ODS_NS_OFFICE "boolean-value";
constexpr std::string_view kStringValue = FOLV_ODS_NS_OFFICE "string-value";
constexpr std::string_view kAnnotation = FOLV_ODS_NS_OFFICE "annotation";
constexpr std::string_view kErrorValueType =
    "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0|value-type";
constexpr std::string_view kParagraph = FOLV_ODS_NS_TEXT "p";
constexpr std::string_view kSpace = FOLV_ODS_NS_TEXT "s";
constexpr std::string_view kSpaceCount = FOLV_ODS_NS_TEXT "c";
constexpr std::string_view kTab = FOLV_ODS_NS_TEXT "tab";
constexpr std::string_view kLineBreak = FOLV_ODS_NS_TEXT "line-break";

#undef FOLV_ODS_NS_TABLE
#undef FOLV_ODS_NS_OFFICE
#undef FOLV_ODS_NS_TEXT

// A missing, unreadable or zero count gives 1, since from_chars leaves `n` alone when it fails:
// "3" gives 3, while "0" and "x" give 1.
std::uint64_t count_attribute(const char** a, std::string_view name) {
  const char* text = xml_attribute(a, name);
  std::uint64_t n = 1;
  if (text) std::from_chars(text, text + std::strlen(text), n);
  return n == 0 ? 1 : n;
}

std::string attribute_text(const char** a, std::string_view name) {
  const char* text = xml_attribute(a, name);
  return text ? text : "";
}

// Whether the manifest gives encryption data for an entry: the document is
// password-protected, and its content no XML.
std::expected<bool, VdpError> has_encrypted_entries(const ZipArchive& zip) {
  constexpr std::string_view kManifest = "META-INF/manifest.xml";
  if (!zip.contains(kManifest)) return false;
  struct Handler : XmlHandler {
    bool encrypted = false;
    void start(std::string_view name, const char**) override {
      // One hit settles the answer, so the parse need not go on.
      if (xml_local_name(name) == "encryption-data") encrypted = stop = true;
    }
    void end(std::string_view) override {}
  } handler;
  if (auto parsed = parse_xml_entry(zip, kManifest, handler); !parsed) return std::unexpected(parsed.error());
  return handler.encrypted;
}

// Collects the names in document order; a table without a name adds an empty one.
class TableNames : public XmlHandler {
 public:
  std::vector<std::string> names;
  void start(std::string_view name, const char** a) override {
    if (name == kTable) names.push_back(attribute_text(a, kTableName));
  }
  void end(std::string_view) override {}
};

// The cells of the table named `wanted`; the parse stops at that table's end.
class TableCells : public XmlHandler {
 public:
  // start() and end() gather a row's values as runs and write them to `cells` only at the row's
  // end, because the row's repeat count applies to the finished row.
  explicit TableCells(std::string_view wanted) : cells(fmt::format("table {}", wanted)), wanted_(wanted) {}
  SheetCells cells;
  bool found = false;

  void start(std::string_view name, const char** a) override {
    if (name == kTable) {
      // Of several tables with the same name, the first is read.
      inside_ = !found && attribute_text(a, kTableName) == wanted_;
      found = found || inside_;
      return;
    }
    if (!inside_) return;
    if (name == kRow) {
      row_repeat_ = count_attribute(a, kRowsRepeated);
      runs_.clear();
      column_ = 0;
    } else if (name == kCell || name == kCoveredCell) {
      in_cell_ = true;
      cell_repeat_ = count_attribute(a, kColumnsRepeated);
      paragraphs_ = 0;
      in_paragraph_ = 0;
      text_.clear();
      // The attributes settle the value's type before the text arrives; what depends on the text
      // waits for finish_value().
      start_value(a);
    } else if (in_cell_ && name == kAnnotation) {
      // An annotation has paragraphs of its own; while this depth is above 0, none of their text
      // reaches the cell's.
      ++annotation_;
    } else if (in_cell_ && annotation_ == 0) {
      if (name == kParagraph) {
        // The break goes in front of each paragraph but the first, so two paragraphs give one
        // break and none trails.
        if (paragraphs_++ > 0) text_ += '\n';
        ++in_paragraph_;
      } else if (name == kSpace) {
        // The cap keeps a huge count in the file from adding more than 1024 spaces per element.
        text_.append(std::min<std::uint64_t>(count_attribute(a, kSpaceCount), 1024), ' ');
      } else if (name == kTab) {
        text_ += '\t';
      } else if (name == kLineBreak) {
        text_ += '\n';
      }
    }
  }

  void end(std::string_view name) override {
    if (!inside_) return;
    if (name == kTable) {
      inside_ = false;
      stop = true;
    } else if (name == kAnnotation) {
      --annotation_;
    } else if (name == kParagraph && in_cell_ && annotation_ == 0) {
      --in_paragraph_;
    } else if (name == kCell || name == kCoveredCell) {
      in_cell_ = false;
      finish_value();
      // An empty cell leaves no run but still moves the column: 3 empty cells and then a value
      // repeated twice give one run at column 3 with repeat 2, and the next cell starts at column
      // 5.
      if (!std::holds_alternative<std::monostate>(value_)) runs_.push_back({column_, cell_repeat_, value_});
      column_ += cell_repeat_;
    } else if (name == kRow) {
      finish_row();
    }
  }

  // Appended, since the text of one paragraph can arrive in several pieces. Characters outside a
  // paragraph, such as the indentation of the XML, are dropped.
  void text(std::string_view t) override {
    if (inside_ && in_cell_ && annotation_ == 0 && in_paragraph_ > 0) text_ += t;
  }

 private:
  struct Run {
    std::uint64_t column;
    std::uint64_t repeat;
    SheetValue value;
  };

  void start_value(const char** a) {
    value_ = std::monostate();
    pending_string_ = false;
    const std::string type = attribute_text(a, kValueType);
    // The error mark is tested first and overrides the value type; finish_value() then takes the
    // error from the cell's text.
    if (attribute_text(a, kErrorValueType) == "error") {
      pending_error_ = true;
      return;
    }
    pending_error_ = false;
    if (type == "float" || type == "percentage" || type == "currency") {
      const std::string v = attribute_text(a, kValue);
      double number = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), number);
      // The number must use up the whole attribute: "12.5" is a number, while "12,5" stops at the
      // comma and is kept as text.
      value_ = ec == std::errc() && end == v.data() + v.size() ? SheetValue(number) : SheetValue(v);
    } else if (type == "date") {
      value_ = IsoText{attribute_text(a, kDateValue)};
    } else if (type == "time") {
      value_ = IsoText{attribute_text(a, kTimeValue)};
    } else if (type == "boolean") {
      // xsd:boolean: "true" or "1".
      const std::string v = attribute_text(a, kBooleanValue);
      value_ = v == "true" || v == "1";
    } else if (type == "string") {
      // The attribute, when present, wins over the paragraphs even if it is empty. The pointer is
      // tested because attribute_text() would make absent and empty look alike.
      if (const char* v = xml_attribute(a, kStringValue)) {
        value_ = std::string(v);
      } else {
        pending_string_ = true;
      }
    }
  }

  // Error text that names no known error is kept as text, and an error cell without text stays
  // empty. A string cell without text becomes an empty string instead, which counts as a value and
  // makes a run.
  void finish_value() {
    if (pending_error_) {
      if (auto kind = cell_error_from_text(text_)) {
        value_ = *kind;
      } else if (!text_.empty()) {
        value_ = text_;
      }
    } else if (pending_string_) {
      value_ = text_;
    }
  }

  void finish_row() {
    // A row without runs costs one addition, however large its repeat count, yet still moves
    // `row_` so that later rows keep their positions.
    if (!runs_.empty()) {
      for (std::uint64_t r = 0; r < row_repeat_ && !stop; ++r) {
        for (const Run& run : runs_) {
          for (std::uint64_t c = 0; c < run.repeat; ++c) {
            // The first refusal ends the expansion and the parse, so a huge repeat count is worked
            // through no further than the cell that add() refuses.
            if (auto added = cells.add(row_ + r, run.column + c, run.value); !added) {
              stop = true;
              failure = std::move(added.error());
              return;
            }
          }
        }
      }
    }
    row_ += row_repeat_;
  }

  std::string wanted_;
  bool inside_ = false, in_cell_ = false, pending_string_ = false, pending_error_ = false;
  int annotation_ = 0;
  int paragraphs_ = 0;
  int in_paragraph_ = 0;
  std::uint64_t row_ = 0, row_repeat_ = 1, column_ = 0, cell_repeat_ = 1;
  SheetValue value_;
  std::string text_;
  std::vector<Run> runs_;
};

// open() reads content.xml once for the table names, and read_sheet() streams it again for the
// table asked for, so the reader itself holds no cells.
class OdsReader final : public WorkbookReader {
 public:
  static OpenedWorkbook open(const std::string& path) {
    auto zip = ZipArchive::open(path);
    if (!zip) return std::unexpected(zip.error().within("ODS"));
    auto encrypted = has_encrypted_entries(*zip);
    if (!encrypted) return std::unexpected(encrypted.error().within("ODS"));
    // Settled before content.xml is parsed, so that the user is told of the password and not of an
    // XML error.
    if (*encrypted) return std::unexpected(VdpError::excel(fmt::format("ODS: {} is password-protected", path)));
    if (!zip->contains(kContent))
      return std::unexpected(VdpError::excel(fmt::format("ODS: {} has no {}", path, kContent)));
    // make_unique cannot reach the private constructor. From here on the archive belongs to the
    // reader, and `zip` has been moved from.
    auto reader = std::unique_ptr<OdsReader>(new OdsReader(std::move(*zip)));
    TableNames names;
    auto parsed = parse_xml_entry(reader->zip_, kContent, names);
    if (!parsed) return std::unexpected(parsed.error().within("ODS"));
    reader->names_ = std::move(names.names);
    return reader;
  }

  const std::vector<std::string>& sheet_names() const override { return names_; }
  // A spreadsheet document's tables are all worksheets; its charts are objects in them.
  bool is_worksheet(std::string_view) const override { return true; }

  std::expected<SheetCells, VdpError> read_sheet(std::string_view name) override {
    TableCells table(name);
    auto parsed = parse_xml_entry(zip_, kContent, table);
    if (!parsed) return std::unexpected(parsed.error().within("ODS"));
    // `found` tells a missing table from one that holds no values.
    if (!table.found) return std::unexpected(no_sheet_named(name, names_).within("ODS"));
    return std::move(table.cells);
  }

 private:
  explicit OdsReader(ZipArchive zip) : zip_(std::move(zip)) {}

  ZipArchive zip_;
  std::vector<std::string> names_;
};

}  // namespace

OpenedWorkbook open_ods(const std::string& path) { return OdsReader::open(path); }

}  // namespace folv::vdp
