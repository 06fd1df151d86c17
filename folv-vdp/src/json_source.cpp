#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "datasource_log.hpp"
#include "folv/core/json.hpp"
#include "folv/core/text.hpp"
#include "folv/core/utf8.hpp"
#include "folv/vdp/datasource.hpp"
#include "source_file.hpp"

namespace folv::vdp {
namespace {

// The whole file, refused past the file limit however large it claims to be.
std::expected<std::string, VdpError> read_text(const std::string& path, const TextSourceLimits& limits) {
  auto file = open_source_file(path, limits, VdpError::io);
  if (!file) return std::unexpected(std::move(file.error()));
  std::string text;
  text.reserve(static_cast<std::size_t>(file->info.st_size));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(file->fd.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(VdpError::io(fmt::format("cannot read {}: {}", path, std::strerror(errno))));
    if (got == 0) break;
    if (text.size() + static_cast<std::size_t>(got) > limits.file_bytes) {
      return std::unexpected(VdpError::io(file_limit_error(path, limits)));
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
  if (!core::is_valid_utf8(text)) return std::unexpected(VdpError::io(fmt::format("{} is not valid UTF-8", path)));
  return text;
}

CellValue to_cell(const core::Json& value) {
  switch (value.type()) {
    case core::Json::value_t::null:
    case core::Json::value_t::discarded: return {};
    case core::Json::value_t::boolean: return CellValue::boolean(value.get<bool>());
    case core::Json::value_t::number_integer: return CellValue::integer(value.get<std::int64_t>());
    case core::Json::value_t::number_unsigned: {
      const auto n = value.get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return CellValue::integer(static_cast<std::int64_t>(n));
      }
      return CellValue::floating(static_cast<double>(n));
    }
    case core::Json::value_t::number_float: return CellValue::floating(value.get<double>());
    case core::Json::value_t::string: return CellValue::text(value.get<std::string>());
    case core::Json::value_t::array:
    case core::Json::value_t::object:
    case core::Json::value_t::binary: return CellValue::text(core::write_json(value));
  }
  return {};
}

ColumnType type_of(const CellValue& cell) {
  switch (cell.kind()) {
    case CellValue::Kind::Bool: return ColumnType::Bool;
    case CellValue::Kind::Int: return ColumnType::Int;
    case CellValue::Kind::Float: return ColumnType::Float;
    case CellValue::Kind::Empty:
    case CellValue::Kind::Text: return ColumnType::Text;
  }
  std::unreachable();
}

std::unexpected<VdpError> syntax_error(const core::JsonError& error) {
  return std::unexpected(VdpError::json(error.message()));
}

// Reads the array's elements one value at a time, each cell's value held to the field
// limit; what is not kept (a top-level value that is no array, an element passed over)
// is read for its syntax alone, a member at a time, so that no part of the file costs
// more than its own text.
class JsonRecords {
 public:
  JsonRecords(core::JsonTextReader& reader, const std::string& path, const TextSourceLimits& limits)
      : reader_(reader), path_(path), limits_(limits) {}

  // One value no longer than the field limit; `what` names it in the refusal.
  std::expected<core::Json, VdpError> bounded_value(const std::string& what) {
    auto value = reader_.value_within(limits_.field_bytes);
    if (!value) return syntax_error(value.error());
    if (!*value) {
      // Counted only here: the position is worked out from the start of the text.
      const core::TextPosition at = reader_.position();
      return std::unexpected(
          VdpError::json(fmt::format("{} at line {} column {} of {} is longer than the limit of {}", what, at.line,
                                     at.column, path_, TextSourceLimits::describe(limits_.field_bytes))));
    }
    return std::move(**value);
  }

  // Reads the next value for its syntax, however long, building no tree of it.
  std::expected<void, VdpError> pass_over() {
    auto next = reader_.peek_value();
    if (!next) return syntax_error(next.error());
    if (*next == '[') {
      if (auto begun = reader_.begin_array(); !begun) return syntax_error(begun.error());
      for (bool first = true;; first = false) {
        auto more = reader_.next_element(first);
        if (!more) return syntax_error(more.error());
        if (!*more) return {};
        if (auto element = pass_over(); !element) return element;
      }
    }
    if (*next == '{') {
      if (auto begun = reader_.begin_object(); !begun) return syntax_error(begun.error());
      for (bool first = true;; first = false) {
        auto key = reader_.next_key(first);
        if (!key) return syntax_error(key.error());
        if (!*key) return {};
        if (auto colon = reader_.colon(); !colon) return syntax_error(colon.error());
        if (auto member = pass_over(); !member) return member;
      }
    }
    // A text or number costs no more than its own bytes.
    if (auto scalar = reader_.value(); !scalar) return syntax_error(scalar.error());
    return {};
  }

  // The members of the object that is the next value, in text order, as cells.
  std::expected<std::vector<std::pair<std::string, CellValue>>, VdpError> object(std::size_t element) {
    std::vector<std::pair<std::string, CellValue>> members;
    if (auto begun = reader_.begin_object(); !begun) return syntax_error(begun.error());
    for (bool first = true;; first = false) {
      auto key = reader_.next_key(first);
      if (!key) return syntax_error(key.error());
      if (!*key) return members;
      if (auto colon = reader_.colon(); !colon) return syntax_error(colon.error());
      auto value = bounded_value(fmt::format("the value of {} in element {}", core::text::quoted(**key), element));
      if (!value) return std::unexpected(std::move(value.error()));
      members.emplace_back(std::move(**key), to_cell(*value));
    }
  }

 private:
  core::JsonTextReader& reader_;
  const std::string& path_;
  const TextSourceLimits& limits_;
};

// The whole text is read for its syntax before anything else is refused.
std::expected<Dataset, VdpError> read_records(core::JsonTextReader& reader, const std::string& path,
                                              const TextSourceLimits& limits) {
  JsonRecords records(reader, path, limits);
  auto start = reader.peek_value();
  if (!start) return syntax_error(start.error());
  if (*start != '[') {
    if (auto passed = records.pass_over(); !passed) return std::unexpected(std::move(passed.error()));
    if (auto end = reader.end(); !end) return syntax_error(end.error());
    return std::unexpected(VdpError::other("JSON data source must be an array of objects"));
  }
  if (auto begun = reader.begin_array(); !begun) return syntax_error(begun.error());
  Dataset dataset;
  std::shared_ptr<const RecordKeys> keys;  // the first element's, once it is read as an object
  bool first_is_object = true;
  for (std::size_t element = 1;; ++element) {
    auto more = reader.next_element(element == 1);
    if (!more) return syntax_error(more.error());
    if (!*more) break;
    auto next = reader.peek_value();
    if (!next) return syntax_error(next.error());
    if (element == 1) first_is_object = *next == '{';
    if (*next != '{' || !first_is_object) {
      // Passed over: an element that is no object, or every element after a first that is none.
      if (auto skipped = records.pass_over(); !skipped) return std::unexpected(std::move(skipped.error()));
      continue;
    }
    auto members = records.object(element);
    if (!members) return std::unexpected(std::move(members.error()));
    if (!keys) {
      // The first object's keys, in byte order, are the columns; a repeated key keeps its last value.
      std::vector<std::string> names;
      for (const auto& member : *members) names.push_back(member.first);
      keys = std::make_shared<const RecordKeys>(std::move(names));
    }
    std::vector<CellValue> cells(keys->names().size());
    for (auto& [name, cell] : *members) {
      if (auto index = keys->index_of(name)) cells[*index] = std::move(cell);
    }
    dataset.records.emplace_back(keys, std::move(cells));
  }
  if (auto end = reader.end(); !end) return syntax_error(end.error());
  if (!first_is_object) return std::unexpected(VdpError::other("JSON array elements must be objects"));
  if (dataset.records.empty()) return dataset;
  const Record& first = dataset.records.front();
  for (std::size_t i = 0; i < keys->names().size(); ++i) {
    dataset.columns.push_back({keys->names()[i], type_of(first.cells()[i])});
  }
  return dataset;
}

}  // namespace

std::expected<Dataset, VdpError> load_json(const std::string& path, const TextSourceLimits& limits) {
  datasource_log().info("Loading JSON from {}", path);
  auto text = read_text(path, limits);
  if (!text) return std::unexpected(std::move(text.error()));
  core::JsonTextReader reader(*text);
  auto dataset = read_records(reader, path, limits);
  if (!dataset) return dataset;
  datasource_log().debug("JSON loaded: {} rows, {} columns", dataset->records.size(), dataset->columns.size());
  return dataset;
}

}  // namespace folv::vdp
