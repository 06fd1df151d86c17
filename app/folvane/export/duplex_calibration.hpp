// The duplex calibration sheet: two pages with the same dashed centre lines, cross with
// millimetre ticks and corner squares, printed duplex to measure a printer's shift. The
// back says how it is read: from the back, its text upright, the offset of the front's
// cross from the back's, to the right and up, is the shift to enter. That is the frame the
// export moves a back in (the back page's own), so the value holds for either turn.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "folvane/commands/commands.hpp"

namespace folvane {

class CalibrationError {
 public:
  enum class Kind { Encode, Write, Move, NoFileName };
  CalibrationError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind() const { return kind_; }
  const std::string& message() const { return text_; }

 private:
  Kind kind_;
  std::string text_;
};

// The marks of one page of a sheet of `width` × `height` points.
std::string calibration_content(double width, double height);
// What a side of a sheet `height` points high says of itself and, on the back, how to read
// the shift: text in the font named /F1, from the top-left corner down.
std::string calibration_text(double height, bool back);
// The whole PDF file of the sheet.
std::string calibration_pdf(double width, double height);
// Writes the sheet through a temporary file beside `target` and a rename onto it.
std::expected<void, CalibrationError> write_calibration_pdf(double width, double height,
                                                            const std::filesystem::path& target);

// duplex_calibration_export: replies `output_path` as received once the sheet is written.
CommandResult duplex_calibration_export(double width, double height, const std::string& output_path);

}  // namespace folvane
