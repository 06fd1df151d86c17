// Builds a dataset from rows of texts: the column names, then each row in turn, with the
// leading rows kept as the sample from which the column types are inferred.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "folv/vdp/dataset.hpp"

namespace folv::vdp {

class TableBuilder {
 public:
  explicit TableBuilder(std::vector<std::string> names);

  // One text for each column, in column order.
  void add_row(std::vector<std::string> texts);
  // The texts of some columns, by column; every other column's text is empty. Costs the
  // cells given and the distinct names, not the columns, past the type sample.
  void add_sparse_row(std::vector<std::pair<std::size_t, std::string>> texts);

  // The dataset with inferred column types and converted cells.
  Dataset finish() &&;

 private:
  std::vector<std::string> names_;
  std::shared_ptr<const RecordKeys> keys_;
  std::vector<std::size_t> slots_;                 // column i's cell in a record
  std::vector<bool> kept_;                         // whether column i's cell is the one its name keeps
  std::vector<std::vector<std::string>> samples_;  // column i's texts in the first records
  std::vector<Record> records_;
};

}  // namespace folv::vdp
