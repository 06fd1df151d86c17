// Reading SVG path data for what the XML checks need of it.
#pragma once

#include <string_view>

namespace folv::sheet {

// Whether the path data holds a subpath of zero length: a moveto followed only by segments
// that end where they start with their control points there too, or by a closepath. Data
// that cannot be read is read as far as it goes.
bool has_zero_length_subpath(std::string_view data);

}  // namespace folv::sheet
