// Migrations of stored jobs, run on the stored document's value tree before it is read.
// Each changes the tree in place and reports whether it changed anything; a document of
// another shape is left as it is.
#pragma once

#include "folv/core/json.hpp"

namespace folv::core {

// An output profile stored as an identifier becomes "coated-fogra39".
bool migrate_output_profile_id(Json& document);

// An input page range "all" (white space around it allowed) becomes the empty range,
// so that the input follows the job's page range.
bool migrate_page_range_all(Json& document);

}  // namespace folv::core
