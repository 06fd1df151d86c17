// How the reader turns the parser's token text into object values.
#pragma once

#include <string_view>

#include "folv/pdf/object.hpp"

namespace folv::pdf {

// Strings with bytes outside printable ASCII are kept in hexadecimal form.
StringFormat string_format(std::string_view bytes);

// A PDF real as written ("-.5", "+3.", "12.25"); out of a float's range it becomes zero
// or the largest float of its sign, unreadable text zero.
float parse_real(std::string_view digits);

}  // namespace folv::pdf
