// The entry of every fuzz target: AFL++'s driver calls `fuzz_one` with each input, over
// and over in one process (its persistent mode). A target ends normally on any input it
// refuses and keeps nothing from one input to the next; only a crash, a sanitizer report
// or a hang is a finding. Run a target with a file argument to replay that file.
#pragma once

#include <filesystem>
#include <string_view>

namespace folv::fuzz {

// Runs the target on one input.
void fuzz_one(std::string_view input);

// A file holding `bytes` under `extension` (".pdf", ".png", …), for code that reads
// paths; one file per process and extension, rewritten on every call.
std::filesystem::path scratch_file(std::string_view bytes, std::string_view extension);

}  // namespace folv::fuzz
