// Project archives: the manifest with its migrations, the job and the entries.
#include "driver.hpp"
#include "folv/project/project.hpp"

void folv::fuzz::fuzz_one(std::string_view input) { (void)project::open_project(scratch_file(input, ".folv")); }
