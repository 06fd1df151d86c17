#pragma once

#include <filesystem>

namespace folv::test {

// The folder the test program runs from: the build's program folder, where the
// renderer library, the output profiles and the application are placed beside it.
// Read at run time so that a test's object file does not depend on where the
// checkout lies.
inline std::filesystem::path bin_dir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

}  // namespace folv::test
