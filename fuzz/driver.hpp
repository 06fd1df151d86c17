// The entry of every fuzz target: one input, given as a file argument or on standard
// input, handed to `fuzz_one`. A target ends normally on any input it refuses; only a
// crash, a sanitizer report or a hang is a finding.
#pragma once

#include <filesystem>
#include <string_view>

namespace folv::fuzz {

// Runs the target on one input.
void fuzz_one(std::string_view input);

// A file holding `bytes` under `extension` (".pdf", ".png", …), for code that reads
// paths; one file per process, rewritten on every call.
std::filesystem::path scratch_file(std::string_view bytes, std::string_view extension);

}  // namespace folv::fuzz
