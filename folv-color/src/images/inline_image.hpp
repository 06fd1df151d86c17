// Inline images of content streams (BI … ID … EI): reading them out of the content, their
// keys, and writing them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spaces/color_space.hpp"
#include "folv/color/convert_error.hpp"

namespace folv::color {

// Pairs of the decoded key text (without the slash, abbreviations as written) and the value's
// exact bytes, in the order read, duplicates kept.
using InlineEntries = std::vector<std::pair<std::string, std::string>>;

struct InlineImage {
  InlineEntries entries;
  std::string data;  // still encoded by its /Filter
  friend bool operator==(const InlineImage&, const InlineImage&) = default;
};

// "Width" for W, "ColorSpace" for CS, …; any other key stands for itself.
std::string_view expand_inline_image_key(std::string_view key);

// Appends every entry whose expanded key is not in `left_out`, as it was written.
void remaining_inline_image_entries(const InlineEntries& entries, std::span<const std::string_view> left_out,
                                    InlineEntries& out);

struct ReadInlineImage {
  InlineImage image;
  std::size_t after_ei = 0;  // the position after EI
};

// The image whose BI token ends at `position`. Unfiltered data is skipped by its computed
// length; filtered data is searched for an EI that content follows.
std::expected<ReadInlineImage, ConvertError> read_inline_image(std::string_view content, std::size_t position,
                                                               const NamedColorSpaces& named);

bool has_inline_filter(const InlineEntries& entries);

struct InlineDataEnd {
  std::size_t data_end = 0;
  std::size_t after_ei = 0;
};
std::expected<InlineDataEnd, ConvertError> find_inline_image_end(std::string_view content, std::size_t data_start);

// The byte length of unfiltered data, saturating.
std::expected<std::uint64_t, ConvertError> inline_image_data_length(const InlineEntries& entries,
                                                                    const NamedColorSpaces& named);
// The first entry under either key, as an unsigned decimal integer.
std::expected<std::uint64_t, ConvertError> inline_integer_entry(const InlineEntries& entries,
                                                                std::string_view short_key, std::string_view full_key);

// "BI /K value … ID data\nEI", key bytes escaped as #xx where the name syntax needs it.
std::string write_inline_image(const InlineImage& image);

}  // namespace folv::color
