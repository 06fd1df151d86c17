// The error of the template component. Callers show it by its text, usually inside a
// sentence of their own; nobody branches on the kind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace folv::templates {

class TemplateError {
 public:
  enum class Kind { Io, Json, Zip, Invalid, UnsupportedSchema, ReadDir, File, Message };

  // "I/O error: {}": a failure of the operating system, with its text.
  static TemplateError io(std::string text);
  // "JSON error: {}": text that is no JSON, a record that does not read, or one that
  // cannot be written.
  static TemplateError json(std::string text);
  // "zip error: {}": the ZIP reader's or writer's own text.
  static TemplateError zip(std::string text);
  // "invalid template: {}".
  static TemplateError invalid(std::string text);
  // "schema version {} not supported (max {})".
  static TemplateError unsupported_schema(std::uint32_t found, std::uint32_t max);
  // "cannot read template directory {}: {}".
  static TemplateError read_dir(std::filesystem::path folder, std::string io_text);
  // "template file {}: {}", the inner error's whole text after the path.
  static TemplateError file(std::filesystem::path path, TemplateError inner);
  // The text alone.
  static TemplateError message_only(std::string text);

  Kind kind() const { return kind_; }
  // The error inside a File error, else null.
  const TemplateError* inner() const { return inner_.get(); }
  std::string message() const;

 private:
  TemplateError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::filesystem::path path_;
  std::uint32_t found_ = 0;
  std::uint32_t max_ = 0;
  std::shared_ptr<const TemplateError> inner_;  // immutable once made, so copies may share it
};

}  // namespace folv::templates
