// template.json: the text of one template, and its reading from the parsed document.
#pragma once

#include <expected>
#include <string>

#include <folv/core/json.hpp>
#include <folv/core/record.hpp>

#include "folv/templates/error.hpp"
#include "folv/templates/template.hpp"

namespace folv::templates {

// The two-space indented text, every key in declaration order, absent values as null,
// nothing after the closing brace. A template that holds a non-finite number where a
// number is read is refused (its file would not read back).
std::expected<std::string, TemplateError> serialize_template(const Template& tpl);

// Reads the object form (unknown keys ignored; keys visited in byte order) or the array
// form of the 21 entries. No schema check and no migration: the import does those first.
core::ReadResult<Template> deserialize_template(const core::Json& document);

}  // namespace folv::templates
