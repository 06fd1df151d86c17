// What the renderer holds to draw one page (the page's streams decoded, its bitmap),
// taken from a decode budget before the render: the renderer takes no allocator of ours,
// and every road that renders a file charges what an export of it would.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "folv/pdf/decode_budget.hpp"
#include "folv/pdf/page_streams.hpp"
#include "folv/pdf/source.hpp"
#include "folv/render/render_access.hpp"

namespace folv::render {

// One thread's charges for the pages of one file after another: each file opened once
// within the budget, and a stream that several of its pages share measured once.
class RenderCharges {
 public:
  explicit RenderCharges(std::shared_ptr<pdf::DecodeBudget> budget) : budget_(std::move(budget)) {}

  // Takes into `charge` what page `page` of `file` decodes to and `bytes_per_pixel` for
  // each pixel of its bitmap at `dpi`; false when the budget refuses it. A file or page
  // that does not read is the render's to name.
  bool take(const std::filesystem::path& file, std::uint32_t page, std::uint32_t dpi, std::uint64_t bytes_per_pixel,
            pdf::DecodeCharge& charge);

 private:
  std::shared_ptr<pdf::DecodeBudget> budget_;
  pdf::SourceCache documents_;
  std::filesystem::path sized_file_;
  pdf::StreamSizes sizes_;
};

// The text of a picture that the budget refuses: "{name}: decoded data exceeds …", where
// `name` says what the picture is as the user knows it ("page 2"), never a cache file.
RenderFailure over_budget_failure(std::string_view name, std::uint64_t capacity);

// Renders page `page` of `file` through the process-wide renderer once the process's
// decode budget has taken what it decodes and draws; refused as `name` when it has not.
std::expected<RgbaImage, RenderFailure> render_within_budget(const std::filesystem::path& file, std::uint32_t page,
                                                             std::uint32_t dpi, std::string_view name);

}  // namespace folv::render
