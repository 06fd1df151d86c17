/*
 * Holds the typed cells and the records that look them up by name. A record pairs a shared, sorted
 * list of distinct names with a vector of cells in the same order, so the index found for a name
 * is also the index of its cell. Many records can share one list of names.
 */
#include "folv/vdp/dataset.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace folv::vdp {

CellValue CellValue::boolean(bool value) {
  CellValue cell;
  cell.kind_ = Kind::Bool;
  cell.value_.b = value;
  return cell;
}

CellValue CellValue::integer(std::int64_t value) {
  CellValue cell;
  cell.kind_ = Kind::Int;
  cell.value_.i = value;
  return cell;
}

CellValue CellValue::floating(double value) {
  CellValue cell;
  cell.kind_ = Kind::Float;
  cell.value_.f = value;
  return cell;
}

CellValue CellValue::text(std::string value) {
  CellValue cell;
  cell.kind_ = Kind::Text;
  cell.text_ = std::move(value);
  return cell;
}

// Keeps the text a value was read from beside the value. A text cell is left alone, as its text_
// already is its content.
CellValue CellValue::read_from(std::string source) && {
  if (kind_ != Kind::Text) {
    has_source_ = true;
    text_ = std::move(source);
  }
  return std::move(*this);
}

bool operator==(const CellValue& a, const CellValue& b) {
  if (a.kind_ != b.kind_ || a.has_source_ != b.has_source_ || a.text_ != b.text_) return false;
  switch (a.kind_) {
    case CellValue::Kind::Bool: return a.value_.b == b.value_.b;
    case CellValue::Kind::Int: return a.value_.i == b.value_.i;
    case CellValue::Kind::Float:
      // Bitwise, so that NaN cells compare equal to themselves.
      return std::bit_cast<std::uint64_t>(a.value_.f) == std::bit_cast<std::uint64_t>(b.value_.f);
    case CellValue::Kind::Empty:
    // Nothing is left to compare: the text was already compared above, and an empty cell has no
    // value.
    case CellValue::Kind::Text: return true;
  }
  std::unreachable();
}

// Sorting must come first: unique drops only neighbouring duplicates, and index_of searches by
// halves.
RecordKeys::RecordKeys(std::vector<std::string> names) : names_(std::move(names)) {
  std::ranges::sort(names_);
  names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
}

std::optional<std::size_t> RecordKeys::index_of(std::string_view name) const {
  auto it = std::ranges::lower_bound(names_, name, {}, [](const std::string& s) { return std::string_view(s); });
  if (it == names_.end() || *it != name) return std::nullopt;
  return static_cast<std::size_t>(it - names_.begin());
}

Record::Record(std::vector<std::pair<std::string, CellValue>> cells) {
  std::vector<std::string> names;
  names.reserve(cells.size());
  for (const auto& [name, cell] : cells) names.push_back(name);
  keys_ = std::make_shared<const RecordKeys>(std::move(names));
  cells_.resize(keys_->names().size());
  // Cells are placed in the order given, so the last of a repeated name wins: b=1, a=2, b=3 gives
  // the names a, b and the cells 2, 3.
  for (auto& [name, cell] : cells) cells_[*keys_->index_of(name)] = std::move(cell);
}

// `cells` must already follow the order of `keys` and match its length; find indexes it without a
// check.
Record::Record(std::shared_ptr<const RecordKeys> keys, std::vector<CellValue> cells)
    : keys_(std::move(keys)), cells_(std::move(cells)) {}

const CellValue* Record::find(std::string_view name) const {
  if (!keys_) return nullptr;
  auto index = keys_->index_of(name);
  return index ? &cells_[*index] : nullptr;
}

CellValue* Record::find(std::string_view name) { return const_cast<CellValue*>(std::as_const(*this).find(name)); }

const std::vector<std::string>& Record::names() const {
  static const std::vector<std::string> none;
  return keys_ ? keys_->names() : none;
}

// Names are compared by content, so records with separate but equal key lists can be equal.
bool operator==(const Record& a, const Record& b) { return a.names() == b.names() && a.cells_ == b.cells_; }

}  // namespace folv::vdp
