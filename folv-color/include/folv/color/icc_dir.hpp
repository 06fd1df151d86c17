// The folder that holds the output profiles.
#pragma once

#include <filesystem>

namespace folv::color {

// FOLVANE_ICC_DIR when set to valid UTF-8 (unchanged, even empty); else "resources/icc" beside
// the program when anything is there; else "Resources/icc" in the program folder's parent when
// anything is there; else the relative path "resources/icc". Looks again on every call and
// does not check that the result exists.
std::filesystem::path icc_dir();

// The lookup without the variable, for the program at `program`: the steps after the first.
std::filesystem::path icc_dir_beside(const std::filesystem::path& program);

}  // namespace folv::color
