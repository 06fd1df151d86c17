/*
 * Guesses a column's type from sample texts, converts record cells to typed values and turns cells
 * back into text. convert_cell keeps the text it read beside the typed value, and cell_to_text
 * prefers that text, so a cell can be converted several times without losing its spelling.
 * apply_column_types relies on this round trip whenever several columns share one name.
 */
#include "cell_types.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "folv/core/text.hpp"
#include "strict_number.hpp"

namespace folv::vdp {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds A to Z only and ignores the locale, so bytes outside ASCII pass through unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// convert_cell spells out the true words among these again; a word added here must be added there
// too if it means true, or it converts to false.
bool is_bool_word(std::string_view text) {
  static constexpr std::string_view words[] = {"0", "1", "no", "yes", "true", "false"};
  return std::ranges::find(words, std::string_view(ascii_lower(text))) != std::end(words);
}

// An optional single sign, then one or more digits, within the signed 64-bit range.
std::optional<std::int64_t> parse_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::ranges::all_of(text, is_digit)) return std::nullopt;
  // Parsed as the magnitude so that the one value beyond the positive range reads too.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // A negative number may be one larger in magnitude: "-9223372036854775808" is accepted, the same
  // digits without the sign are not.
  if (magnitude > max + (negative ? 1 : 0)) return std::nullopt;
  // The negation is done unsigned because the lowest value has no positive counterpart in int64_t,
  // and negating it signed would overflow.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// A run of `min`..`max` digits at text[k], advancing k.
std::optional<int> take_number(std::string_view text, std::size_t& k, std::size_t min, std::size_t max) {
  // Stops after `max` digits even if more follow: "20245-01-01" yields 2024, and the caller then
  // fails on the missing '-'. After a failure k stays where it stopped.
  std::size_t start = k;
  int value = 0;
  while (k < text.size() && k - start < max && is_digit(text[k])) value = value * 10 + (text[k++] - '0');
  if (k - start < min) return std::nullopt;
  return value;
}

bool take_char(std::string_view text, std::size_t& k, char c) {
  if (k >= text.size() || text[k] != c) return false;
  ++k;
  return true;
}

// Rejects days the calendar lacks, such as 30 February, and month or day 0.
bool real_date(int y, int m, int d) {
  using namespace std::chrono;
  return year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}}.ok();
}

// "%Y-%m-%d", "%d/%m/%Y", "%m/%d/%Y" or "%Y-%m-%dT%H:%M:%S", naming a real date and time.
bool is_date(std::string_view text) {
  // Year-first forms.
  {
    std::size_t k = 0;
    auto y = take_number(text, k, 4, 4);
    std::optional<int> m, d;
    // The && chain fixes the reading order, as each step moves k for the next. Month and day may
    // have one digit, so "2024-2-9" passes.
    if (y && take_char(text, k, '-') && (m = take_number(text, k, 1, 2)) && take_char(text, k, '-') &&
        (d = take_number(text, k, 1, 2)) && real_date(*y, *m, *d)) {
      if (k == text.size()) return true;
      std::optional<int> hh, mm, ss;
      if (take_char(text, k, 'T') && (hh = take_number(text, k, 1, 2)) && take_char(text, k, ':') &&
          (mm = take_number(text, k, 1, 2)) && take_char(text, k, ':') && (ss = take_number(text, k, 1, 2)) &&
          k == text.size()) {
        // Second 60 is let through, as in a leap second.
        return *hh < 24 && *mm < 60 && *ss < 61;
      }
      return false;
    }
  }
  // Slash forms: day-first or month-first.
  std::size_t k = 0;
  std::optional<int> a, b, y;
  if ((a = take_number(text, k, 1, 2)) && take_char(text, k, '/') && (b = take_number(text, k, 1, 2)) &&
      take_char(text, k, '/') && (y = take_number(text, k, 4, 4)) && k == text.size()) {
    // Either reading is enough: "13/02/2024" is real only day-first, "02/13/2024" only
    // month-first. Each text is judged alone, so one column may mix the two.
    return real_date(*y, *b, *a) || real_date(*y, *a, *b);
  }
  return false;
}

}  // namespace

// The order of the tests decides overlaps: "0" and "1" alone make a Bool column, adding "2" makes
// it Int. One value that fails a test rules that type out for the whole column.
ColumnType infer_column_type(std::span<const std::string> sample) {
  std::vector<std::string_view> values;
  for (const auto& value : sample) {
    if (!value.empty()) values.push_back(value);
  }
  // Needed because all_of holds for an empty list, which would otherwise come out as Bool.
  if (values.empty()) return ColumnType::Text;
  auto all = [&](auto&& test) { return std::ranges::all_of(values, test); };
  if (all(is_bool_word)) return ColumnType::Bool;
  if (all([](std::string_view v) { return parse_integer(v).has_value(); })) return ColumnType::Int;
  if (all([](std::string_view v) { return read_strict_number(v).has_value(); })) return ColumnType::Float;
  if (all(is_date)) return ColumnType::Date;
  return ColumnType::Text;
}

// A failed parse leaves the switch and ends as Text, as do Date columns, whose cells have no typed
// form here.
CellValue convert_cell(ColumnType type, std::string_view text) {
  switch (type) {
    case ColumnType::Int:
      if (auto value = parse_integer(text)) return CellValue::integer(*value).read_from(std::string(text));
      break;
    case ColumnType::Float:
      if (auto value = read_strict_number(text)) return CellValue::floating(*value).read_from(std::string(text));
      break;
    case ColumnType::Bool: {
      const std::string word = ascii_lower(text);
      // Any other text gives false, the empty one included; the source text still shows what was
      // read.
      return CellValue::boolean(word == "1" || word == "yes" || word == "true").read_from(std::string(text));
    }
    case ColumnType::Date:
    case ColumnType::Text: break;
  }
  return CellValue::text(std::string(text));
}

std::vector<Record> apply_column_types(std::vector<Record> records, std::span<const DatasetColumn> columns) {
  // Each name once, with the types of its columns in column order: a wide sheet's many
  // empty columns share one name, and cost one look-up a record, not one a column.
  std::vector<std::pair<std::string_view, std::vector<ColumnType>>> names;
  // The keys are views of the names in `columns`, which must stay in place during the call.
  std::unordered_map<std::string_view, std::size_t> index;
  for (const DatasetColumn& column : columns) {
    const auto [at, added] = index.try_emplace(column.name, names.size());
    if (added) names.emplace_back(column.name, std::vector<ColumnType>{});
    // Text after text converts nothing more.
    std::vector<ColumnType>& types = names[at->second].second;
    if (types.empty() || types.back() != ColumnType::Text || column.column_type != ColumnType::Text)
      types.push_back(column.column_type);
  }
  for (Record& record : records) {
    for (const auto& [name, types] : names) {
      CellValue* cell = record.find(name);
      if (!cell) continue;
      // Each conversion starts from the cell's text: "007" under Int and then Text ends as "007",
      // not "7". An Empty cell counts as empty text, so it becomes empty Text, or false under
      // Bool.
      for (const ColumnType type : types) {
        // A text column leaves a text cell as it is.
        if (type == ColumnType::Text && cell->kind() == CellValue::Kind::Text && !cell->source_text()) continue;
        *cell = convert_cell(type, cell_to_text(*cell));
      }
    }
  }
  return records;
}

std::string cell_to_text(const CellValue& cell) {
  if (const std::string* source = cell.source_text()) return *source;
  switch (cell.kind()) {
    case CellValue::Kind::Empty: return {};
    case CellValue::Kind::Bool: return cell.as_bool() ? "true" : "false";
    case CellValue::Kind::Int: return int_to_text(cell.as_int());
    case CellValue::Kind::Float: return core::text::display(cell.as_float());
    case CellValue::Kind::Text: return cell.as_text();
  }
  // A new kind needs a case above, since reaching this point is undefined behaviour.
  std::unreachable();
}

std::string int_to_text(std::int64_t value) {
  // The longest value, the lowest int64_t, takes 20 characters, so to_chars cannot run out of room
  // and ec goes unchecked.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

}  // namespace folv::vdp
