/*
 * Turns a delimited file into a dataset by passing records from the reader to a table builder one
 * at a time. The first record is read apart from the rest, because it either names the columns or
 * only tells how many there are. The first failure ends the load, and no partial dataset is
 * returned.
 */
#include <fmt/format.h>

#include "csv_reader.hpp"
#include "datasource_log.hpp"
#include "folv/vdp/datasource.hpp"
#include "table_builder.hpp"

namespace folv::vdp {

std::expected<Dataset, VdpError> load_csv(const std::string& path, char delimiter, bool has_header,
                                          const TextSourceLimits& limits) {
  datasource_log().info("Loading CSV from {}", path);
  auto reader = CsvReader::open(path, delimiter, limits);
  if (!reader) return std::unexpected(std::move(reader.error()));

  std::vector<std::string> fields;
  auto first = reader->next(fields);
  if (!first) return std::unexpected(std::move(first.error()));
  // An empty file has no columns.
  std::vector<std::string> names;
  if (*first && has_header) {
    names = std::move(fields);
  } else if (*first) {
    // Names count from zero: three fields without a header become col0, col1 and col2.
    for (std::size_t i = 0; i < fields.size(); ++i) names.push_back(fmt::format("col{}", i));
  }
  TableBuilder table(std::move(names));
  // Without a header the first record is data too, and it has to go in before the loop reads over
  // `fields`.
  if (*first && !has_header) table.add_row(std::move(fields));
  for (bool more = *first; more;) {
    auto next = reader->next(fields);
    if (!next) return std::unexpected(std::move(next.error()));
    more = *next;
    // Moving `fields` out is fine for the next round, since next clears it before filling it.
    if (more) table.add_row(std::move(fields));
  }
  Dataset dataset = std::move(table).finish();
  datasource_log().debug("CSV loaded: {} rows, {} columns", dataset.records.size(), dataset.columns.size());
  return dataset;
}

std::expected<Dataset, VdpError> load_tsv(const std::string& path, bool has_header, const TextSourceLimits& limits) {
  return load_csv(path, '\t', has_header, limits);
}

}  // namespace folv::vdp
