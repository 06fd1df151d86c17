// The error of the PDF component.
#pragma once

#include <string>
#include <utility>

namespace folv::pdf {

// A failure of the object model, the reader, the writer or the page-box readers.
// `text()` is the bare text, which messages embed where they quote the object
// model; `message()` is the display form "pdf: {}", which messages embed where
// they wrap another error of this component.
class PdfError {
 public:
  explicit PdfError(std::string text) : text_(std::move(text)) {}

  const std::string& text() const { return text_; }
  std::string message() const { return "pdf: " + text_; }

  friend bool operator==(const PdfError&, const PdfError&) = default;

 private:
  std::string text_;
};

}  // namespace folv::pdf
