// PDF syntax of direct objects, shared by the file writer and by messages.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "folv/pdf/object.hpp"

namespace folv::pdf::syntax {

void append_integer(std::string& out, std::int64_t value);
void append_name(std::string& out, std::string_view bytes);
// An array of references to `ids`, as append_object spells one: "[3 0 R 5 0 R]".
void append_references(std::string& out, std::span<const ObjectId> ids);

// Appends `object` in PDF syntax. A stream met here (streams can only stand as
// indirect objects) is shown as its dictionary and "stream (N bytes)", and a
// non-finite real as its display digits; the result is then false, since such
// output is no valid PDF.
bool append_object(std::string& out, const Object& object);

}  // namespace folv::pdf::syntax
