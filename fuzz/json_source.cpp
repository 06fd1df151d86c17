// The JSON data source: an array of objects whose first object's keys are the columns.
#include "driver.hpp"
#include "folv/vdp/datasource.hpp"

void folv::fuzz::fuzz_one(std::string_view input) { (void)vdp::load_json(scratch_file(input, ".json").string()); }
