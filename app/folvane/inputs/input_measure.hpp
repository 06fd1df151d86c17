// Measuring a stored input: its pages, their placed sizes and the bleed that a
// PDF's first page carries, gathered once into the new input record; and the page
// boxes of one page of a stored input.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "folv/core/geometry.hpp"
#include "folv/core/input.hpp"
#include "folv/core/page_sizes.hpp"
#include "folv/pdf/page_boxes.hpp"
#include "folvane/inputs/ingest_error.hpp"

namespace folvane {

struct PdfInspection {
  folv::core::PageSizes page_sizes;  // one per counted page, page 1 first
  folv::core::Size first_page_size;
  std::uint32_t pages = 0;
  bool bleed_detected = false;
  folv::core::Bleed bleed;  // page 1's bleed beyond its trim box, sides as displayed
};

// A file that ingest has just stored in the content cache.
struct StoredInput {
  std::filesystem::path user_path;    // the path the user gave; messages name it
  std::filesystem::path stored_path;  // the file that is read
  std::string hash_hex;
  folv::core::InputKind kind;
};

// The size of `box` in points as the page is placed: times the user unit, width and
// height exchanged for a rotation of 90 or 270.
folv::core::Size placed_size(const folv::pdf::PageRect& box, const folv::pdf::PageBoxes& boxes);

// Counts the pages up to the first one whose dictionary cannot be fetched, and
// measures every counted page.
std::expected<PdfInspection, IngestError> inspect_pdf(const std::filesystem::path& user_path,
                                                      const std::filesystem::path& stored_path);

// The pixel width and height from the image's header alone (the format by `kind`).
std::expected<folv::core::Size, IngestError> inspect_image(const std::filesystem::path& user_path,
                                                           const std::filesystem::path& stored_path,
                                                           folv::core::InputKind kind);

// Inspects the stored file by its kind and builds the new input record.
std::expected<folv::core::Input, IngestError> inspect_stored_input(const StoredInput& stored);

// The boxes of 1-based `page` of the PDF at `stored_path`, read afresh.
std::expected<folv::pdf::PageBoxes, IngestError> read_page_boxes(const std::filesystem::path& stored_path,
                                                                 std::uint32_t page);

}  // namespace folvane
