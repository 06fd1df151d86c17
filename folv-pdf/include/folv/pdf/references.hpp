// The references an object holds, for the walks that follow what a page reaches.
#pragma once

#include <vector>

#include "folv/pdf/object.hpp"

namespace folv::pdf {

// Appends the ids `object` names in its arrays, dictionaries and stream dictionary, without
// following them.
void collect_references(const Object& object, std::vector<ObjectId>& out);

}  // namespace folv::pdf
