// The bleed a job gives each input's pages, and the widest of them, which the sheet
// leaves room for.
#pragma once

#include "folv/core/geometry.hpp"

namespace folv::core {

struct Input;
struct Job;

// The bleed around one input's pages. A manual bleed is the job's, the same on every page
// and given in the sheet's sides; otherwise each input brings its own (none where it
// declares none), given in its page's sides, which turn and mirror with the page.
struct InputBleed {
  Bleed bleed;
  bool in_sheet_sides = false;
};
InputBleed input_bleed(const Job& job, const Input& input);

// The largest bleed of any input on each edge: what the sheet's BleedBox and its marks
// allow for. An edge that is NaN never counts as larger.
Bleed widest_bleed(const Job& job);

}  // namespace folv::core
