// The boolean and error cells of an XLS workbook, which the BIFF reader hands over as
// plain integers: read here from the compound file's "Workbook" stream itself.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workbook.hpp"

namespace folv::vdp {

// Per worksheet, in workbook order: (row, column) to a bool or a CellErrorKind.
using BoolErrorCells = std::vector<std::map<std::pair<std::uint32_t, std::uint32_t>, SheetValue>>;

// None found (or a stream this scan cannot follow) gives an empty list; the cells then
// stay as the BIFF reader gave them.
BoolErrorCells read_bool_error_cells(const std::string& path);

// Whether `header`, a compound file's first 512 bytes, is one the format allows: its
// signature, byte order mark, and sector size (512 in version 3, 4096 in version 4) and
// mini-sector size (64) as the format fixes them.
bool is_sound_compound_header(std::string_view header);

}  // namespace folv::vdp
