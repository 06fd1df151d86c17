// Template archives: template.json and the thumbnail.
#include "driver.hpp"
#include "folv/templates/archive.hpp"

void folv::fuzz::fuzz_one(std::string_view input) { (void)templates::import_template(scratch_file(input, ".folvtpl")); }
