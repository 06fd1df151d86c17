// The geometry check of a finished plan: a sheet size that is not positive and finite,
// transforms that are not finite or distort the page, broken cell rectangles or ones
// outside the sheet, and visible cells that overlap. Every finding is an error.
#pragma once

#include <vector>

#include "folv/pdf/plan.hpp"
#include "folv/pdf/validation_issue.hpp"

namespace folv::pdf {

std::vector<ValidationIssue> check_plan_geometry(const Plan& plan);

}  // namespace folv::pdf
