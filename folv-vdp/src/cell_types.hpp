// Column type inference over a sample of texts, the typed conversion of cells, and the
// text a cell gives a placeholder.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folv/vdp/dataset.hpp"

namespace folv::vdp {

// How many leading records of a column the inference looks at.
inline constexpr std::size_t kTypeSampleSize = 50;

// The type of a column from its sampled texts: Bool, Int, Float, Date in this order of
// preference, else Text; empty texts are left out, a column with none left is Text.
ColumnType infer_column_type(std::span<const std::string> sample);

// The cell a text gives in a column of `type`, never Empty. A typed result keeps `text`
// as its source text; a text that does not fit an Int or Float column stays Text.
CellValue convert_cell(ColumnType type, std::string_view text);

// Converts every cell of every record by the type of its column, in column order.
std::vector<Record> apply_column_types(std::vector<Record> records, std::span<const DatasetColumn> columns);

// The text a placeholder receives: a typed cell's source text when it has one, else the
// value's own text ("true", 42, 1.5, "NaN", "inf"); Empty gives the empty text.
std::string cell_to_text(const CellValue& cell);

std::string int_to_text(std::int64_t value);

}  // namespace folv::vdp
