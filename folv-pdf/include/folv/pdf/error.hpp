// The error of the PDF component.
#pragma once

#include <string>
#include <utility>

#include "folv/io/error.hpp"

namespace folv::pdf {

// A failure of the object model, the reader, the writer or the page-box readers.
// `text()` is the bare text, which messages embed where they quote the object
// model; `message()` is the display form "pdf: {}", which messages embed where
// they wrap another error of this component. A failure of the system (a file that
// cannot be written) also keeps the system's own text as its `cause()`.
class PdfError {
 public:
  explicit PdfError(std::string text) : text_(std::move(text)) {}
  PdfError(std::string text, std::string system_text) : text_(std::move(text)), system_text_(std::move(system_text)) {}
  // A failure of the file layer, with its text and cause.
  explicit PdfError(const io::IoError& error) : PdfError(error.text(), error.cause()) {}

  const std::string& text() const { return text_; }
  std::string message() const { return "pdf: " + text_; }
  // The system's error text when the system failed, else the bare text.
  const std::string& cause() const { return system_text_.empty() ? text_ : system_text_; }

  friend bool operator==(const PdfError&, const PdfError&) = default;

 private:
  std::string text_;
  std::string system_text_;
};

}  // namespace folv::pdf
