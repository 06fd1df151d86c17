// Where a page's content streams split what should be whole: a page's content is its
// streams joined, and a literal string begun in one and ended in the next is read by the
// renderers as two, a blank between them.
#pragma once

#include <string_view>

namespace folv::pdf {

// Whether `content` ends inside a literal string, comments and the data of inline images
// passed over.
bool ends_inside_string(std::string_view content);

}  // namespace folv::pdf
