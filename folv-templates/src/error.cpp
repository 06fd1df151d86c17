#include "folv/templates/error.hpp"

#include <utility>

#include <fmt/format.h>

#include <folv/core/text.hpp>

namespace folv::templates {
namespace {

std::string shown_path(const std::filesystem::path& path) { return core::text::utf8_lossy(path.native()); }

}  // namespace

TemplateError TemplateError::io(std::string text) { return {Kind::Io, std::move(text)}; }
TemplateError TemplateError::json(std::string text) { return {Kind::Json, std::move(text)}; }
TemplateError TemplateError::zip(std::string text) { return {Kind::Zip, std::move(text)}; }
TemplateError TemplateError::invalid(std::string text) { return {Kind::Invalid, std::move(text)}; }
TemplateError TemplateError::message_only(std::string text) { return {Kind::Message, std::move(text)}; }

TemplateError TemplateError::unsupported_schema(std::uint32_t found, std::uint32_t max) {
  TemplateError error(Kind::UnsupportedSchema, {});
  error.found_ = found;
  error.max_ = max;
  return error;
}

TemplateError TemplateError::read_dir(std::filesystem::path folder, std::string io_text) {
  TemplateError error(Kind::ReadDir, std::move(io_text));
  error.path_ = std::move(folder);
  return error;
}

TemplateError TemplateError::file(std::filesystem::path path, TemplateError inner) {
  TemplateError error(Kind::File, {});
  error.path_ = std::move(path);
  error.inner_ = std::make_shared<const TemplateError>(std::move(inner));
  return error;
}

std::string TemplateError::message() const {
  switch (kind_) {
    case Kind::Io: return "I/O error: " + text_;
    case Kind::Json: return "JSON error: " + text_;
    case Kind::Zip: return "zip error: " + text_;
    case Kind::Invalid: return "invalid template: " + text_;
    case Kind::UnsupportedSchema: return fmt::format("schema version {} not supported (max {})", found_, max_);
    case Kind::ReadDir: return fmt::format("cannot read template directory {}: {}", shown_path(path_), text_);
    case Kind::File: return fmt::format("template file {}: {}", shown_path(path_), inner_->message());
    case Kind::Message: return text_;
  }
  std::unreachable();
}

}  // namespace folv::templates
