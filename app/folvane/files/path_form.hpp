// One spelling for each place on disk, so that paths the page sends can be compared.
#pragma once

#include <filesystem>

namespace folvane {

// The path made absolute with its links resolved as far as it exists; its lexical form
// when that fails. Two spellings of one place compare equal in this form.
std::filesystem::path origin_form(const std::filesystem::path& path);

}  // namespace folvane
