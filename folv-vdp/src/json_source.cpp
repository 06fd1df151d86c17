#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "datasource_log.hpp"
#include "folv/core/json.hpp"
#include "folv/vdp/datasource.hpp"
#include "source_file.hpp"
#include "utf8.hpp"

namespace folv::vdp {
namespace {

// The whole file, refused past the file limit however large it claims to be.
std::expected<std::string, VdpError> read_text(const std::string& path, const TextSourceLimits& limits) {
  auto file = open_source_file(path, limits);
  if (!file) return std::unexpected(VdpError::io(std::move(file.error())));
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
  if (!is_valid_utf8(text)) return std::unexpected(VdpError::io(fmt::format("{} is not valid UTF-8", path)));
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
  return ColumnType::Text;
}

}  // namespace

std::expected<Dataset, VdpError> load_json(const std::string& path, const TextSourceLimits& limits) {
  datasource_log().info("Loading JSON from {}", path);
  auto text = read_text(path, limits);
  if (!text) return std::unexpected(std::move(text.error()));
  auto parsed = core::parse_json(*text);
  if (!parsed) return std::unexpected(VdpError::json(parsed.error().message()));
  text->clear();
  text->shrink_to_fit();

  const core::Json& array = *parsed;
  if (!array.is_array()) return std::unexpected(VdpError::other("JSON data source must be an array of objects"));
  if (array.empty()) return Dataset{};
  if (!array.front().is_object()) return std::unexpected(VdpError::other("JSON array elements must be objects"));

  Dataset dataset;
  std::vector<std::string> names;
  for (const auto& [key, value] : array.front().items()) names.push_back(key);  // byte order
  auto keys = std::make_shared<const RecordKeys>(names);
  for (const core::Json& element : array) {
    if (!element.is_object()) continue;
    std::vector<CellValue> cells;
    cells.reserve(names.size());
    for (const auto& name : names) {
      auto it = element.find(name);
      cells.push_back(it == element.end() ? CellValue() : to_cell(*it));
    }
    dataset.records.emplace_back(keys, std::move(cells));
  }
  const Record& first = dataset.records.front();
  for (std::size_t i = 0; i < names.size(); ++i) {
    dataset.columns.push_back({names[i], type_of(first.cells()[i])});
  }
  datasource_log().debug("JSON loaded: {} rows, {} columns", dataset.records.size(), dataset.columns.size());
  return dataset;
}

}  // namespace folv::vdp
