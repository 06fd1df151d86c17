// Finishing a writer into two files: the cover sheet's pages and the body.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "folv/core/error.hpp"
#include "folv/sheet/writer.hpp"

namespace folv::sheet {

struct CoverSplit {
  // Positions (from 0) in the writer's page order that go to the cover file.
  std::vector<std::uint32_t> cover_pages;
  double spine_mm = 0;
  // False: the whole document goes to the body path.
  bool separate = false;
};

struct FinishedFiles {
  std::filesystem::path body_path;
  std::optional<std::filesystem::path> cover_path;
  double spine_mm = 0;
};

// Copies the cover pages and the other pages, with everything each reaches, into
// two stand-alone documents with their own output intent, layers and metadata;
// the cover's information dictionary carries /SpineWidthMm. Both files are written
// beside their targets first and moved into place body first.
std::expected<FinishedFiles, core::CoreError> finish_with_cover(PdfWriter&& writer,
                                                                const std::filesystem::path& body_path,
                                                                const std::filesystem::path& cover_path,
                                                                const CoverSplit& split);

}  // namespace folv::sheet
