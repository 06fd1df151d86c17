// The opened job's inputs against the archive: fields that contradict each other or the
// file they describe are refused at open, naming the field, before a sheet is planned.
#pragma once

#include <expected>

#include "folv/core/job_fwd.hpp"
#include "folv/project/error.hpp"
#include "folv/project/project.hpp"

namespace folv::project {

// Corrupt when two inputs share an id ("inputs[1].id ... is inputs[0].id too"), an input
// records page sizes for some of its pages only ("input 'a.pdf' lists 3 page sizes for its
// 4 pages ..."; none at all is one size for every page, more than its pages is no harm), or
// the archive's file of an input is of another kind than its kind says ("inputs[0].kind
// is Svg, but its file inputs/….svg is a PDF").
std::expected<void, ProjectError> check_inputs(const core::Job& job, const Project& record);

}  // namespace folv::project
