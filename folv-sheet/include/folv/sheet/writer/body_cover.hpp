// Finishing the two files of an export whose cover sheet goes to a file of its own.
#pragma once

#include <expected>
#include <filesystem>

#include "folv/core/error.hpp"
#include "folv/sheet/writer/writer.hpp"

namespace folv::sheet {

// Completes the body's and the cover's writers, each of which wrote its pages into its
// own file (write_pages_to at `body_path` and `cover_path`) as they were made; each
// file has its own output intent, layers and metadata, titled after the body's
// document_title with " – body" and " – cover". The cover writer's options carry the
// spine width. Both files are written whole before either is moved onto its path, the
// body first; on failure neither is left at its path.
std::expected<void, core::CoreError> finish_body_and_cover(PdfWriter&& body, PdfWriter&& cover,
                                                           const std::filesystem::path& body_path,
                                                           const std::filesystem::path& cover_path);

}  // namespace folv::sheet
