// The error of the file layer.
#pragma once

#include <string>
#include <utility>

namespace folv::io {

// A file that cannot be made, written, moved into place or removed. `text()` describes
// the failure; a failure of the system also keeps the system's own text as its `cause()`.
class IoError {
 public:
  explicit IoError(std::string text) : text_(std::move(text)) {}
  IoError(std::string text, std::string system_text) : text_(std::move(text)), system_text_(std::move(system_text)) {}

  const std::string& text() const { return text_; }
  const std::string& message() const { return text_; }
  // The system's error text when the system failed, else the text.
  const std::string& cause() const { return system_text_.empty() ? text_ : system_text_; }

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  std::string text_;
  std::string system_text_;
};

}  // namespace folv::io
