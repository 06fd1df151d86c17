// Where a stored picture's rows and columns lie in the picture as shown, by the value of
// a TIFF Orientation tag: 1 keeps it, 2–4 mirror it, 5–8 also swap rows for columns.
#pragma once

#include <cstdint>

namespace folv::sheet {

struct ImageOrientation {
  bool transposed = false;    // stored rows become shown columns (shown size W ↔ H)
  bool flip_rows = false;     // the first stored row is the last one (or the shown right edge)
  bool flip_columns = false;  // the first stored column is the last one (or the shown bottom edge)
};

// Values outside 1 … 8 show the picture as stored.
constexpr ImageOrientation tiff_orientation(std::uint16_t tag) {
  switch (tag) {
    case 2: return {false, false, true};  // row 0 top, column 0 right
    case 3: return {false, true, true};   // row 0 bottom, column 0 right
    case 4: return {false, true, false};  // row 0 bottom, column 0 left
    case 5: return {true, false, false};  // row 0 left, column 0 top
    case 6: return {true, true, false};   // row 0 right, column 0 top
    case 7: return {true, true, true};    // row 0 right, column 0 bottom
    case 8: return {true, false, true};   // row 0 left, column 0 bottom
    default: return {};
  }
}

}  // namespace folv::sheet
