// The error of the variable-data component: data sources, placeholders and barcodes.
#pragma once

#include <string>
#include <string_view>

namespace folv::vdp {

class VdpError {
 public:
  enum class Kind { Io, Csv, Json, Excel, Sqlite, Regex, Barcode, FieldNotFound, TypeMismatch, Other };

  static VdpError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static VdpError csv(std::string text) { return {Kind::Csv, std::move(text)}; }
  static VdpError json(std::string text) { return {Kind::Json, std::move(text)}; }
  static VdpError excel(std::string text) { return {Kind::Excel, std::move(text)}; }
  static VdpError sqlite(std::string text) { return {Kind::Sqlite, std::move(text)}; }
  static VdpError regex(std::string text) { return {Kind::Regex, std::move(text)}; }
  static VdpError barcode(std::string text) { return {Kind::Barcode, std::move(text)}; }
  static VdpError field_not_found(std::string field) { return {Kind::FieldNotFound, std::move(field)}; }
  static VdpError type_mismatch(std::string field, std::string expected, std::string got);
  static VdpError other(std::string text) { return {Kind::Other, std::move(text)}; }

  // The same failure with `context` ahead of its description: "{context}: {text}"
  // ("record 7: field \"EAN\" value \"123\": …"). The field kinds become Other,
  // their message kept whole.
  VdpError within(std::string_view context) const;

  Kind kind() const { return kind_; }
  // The carried text: the failure's description, or the field name of FieldNotFound and
  // TypeMismatch.
  const std::string& text() const { return text_; }
  // TypeMismatch only: the expected and the found kind.
  const std::string& expected() const { return expected_; }
  const std::string& got() const { return got_; }

  // "I/O error: {}", "CSV parse error: {}", "JSON error: {}", "Excel error: {}",
  // "SQLite error: {}", "regex error: {}", "barcode error: {}", "field not found: {}",
  // "type mismatch for field '{}': expected {}, got {}", or the text alone.
  std::string message() const;

  friend bool operator==(const VdpError&, const VdpError&) = default;

 private:
  VdpError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::string expected_;
  std::string got_;
};

}  // namespace folv::vdp
