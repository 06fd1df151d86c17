#include "table_builder.hpp"

#include "cell_types.hpp"

namespace folv::vdp {

TableBuilder::TableBuilder(std::vector<std::string> names)
    : names_(std::move(names)), keys_(std::make_shared<const RecordKeys>(names_)), samples_(names_.size()) {
  slots_.reserve(names_.size());
  for (const auto& name : names_) slots_.push_back(*keys_->index_of(name));
  // Columns of one name leave the later column's cell.
  kept_.assign(names_.size(), false);
  std::vector<bool> taken(keys_->names().size(), false);
  for (std::size_t i = names_.size(); i-- > 0;) {
    if (!taken[slots_[i]]) kept_[i] = taken[slots_[i]] = true;
  }
}

void TableBuilder::add_sparse_row(std::vector<std::pair<std::size_t, std::string>> texts) {
  if (records_.size() < kTypeSampleSize) {
    std::vector<std::string> row(names_.size());
    for (auto& [column, text] : texts) row[column] = std::move(text);
    add_row(std::move(row));
    return;
  }
  std::vector<CellValue> cells(keys_->names().size(), CellValue::text(std::string()));
  for (auto& [column, text] : texts) {
    if (kept_[column]) cells[slots_[column]] = CellValue::text(std::move(text));
  }
  records_.emplace_back(keys_, std::move(cells));
}

void TableBuilder::add_row(std::vector<std::string> texts) {
  if (records_.size() < kTypeSampleSize) {
    for (std::size_t i = 0; i < names_.size(); ++i) samples_[i].push_back(texts[i]);
  }
  // Columns of one name leave the later column's cell.
  std::vector<CellValue> cells(keys_->names().size());
  for (std::size_t i = 0; i < names_.size(); ++i) cells[slots_[i]] = CellValue::text(std::move(texts[i]));
  records_.emplace_back(keys_, std::move(cells));
}

Dataset TableBuilder::finish() && {
  Dataset dataset;
  dataset.columns.reserve(names_.size());
  for (std::size_t i = 0; i < names_.size(); ++i) {
    dataset.columns.push_back({std::move(names_[i]), infer_column_type(samples_[i])});
  }
  dataset.records = apply_column_types(std::move(records_), dataset.columns);
  return dataset;
}

}  // namespace folv::vdp
