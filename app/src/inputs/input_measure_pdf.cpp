// Page count, placed page sizes and first-page bleed of a stored PDF.
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/source.hpp"
#include "folv/plan/plan_limits.hpp"
#include "folvane/files/path_text.hpp"
#include "folvane/inputs/input_measure.hpp"

namespace folvane {
namespace fs = std::filesystem;
namespace pdf = folv::pdf;
namespace plan = folv::plan;
namespace text = folv::core::text;
using folv::core::Bleed;
using folv::core::Size;

namespace {

// The message of `error` naming the user's file where it names the stored one.
// Page 1's bleed beyond its trim box, turned from the page's own space into the
// sides of the page as displayed.
Bleed displayed_bleed(const pdf::PageBoxes& boxes) {
  const double u = boxes.user_unit;
  const double left = (boxes.trim.x0 - boxes.bleed.x0) * u;
  const double bottom = (boxes.trim.y0 - boxes.bleed.y0) * u;
  const double right = (boxes.bleed.x1 - boxes.trim.x1) * u;
  const double top = (boxes.bleed.y1 - boxes.trim.y1) * u;
  switch (boxes.rotate) {
    case 90: return Bleed{.top = left, .right = top, .bottom = right, .left = bottom};
    case 180: return Bleed{.top = bottom, .right = left, .bottom = top, .left = right};
    case 270: return Bleed{.top = right, .right = bottom, .bottom = left, .left = top};
    default: return Bleed{.top = top, .right = right, .bottom = bottom, .left = left};
  }
}

// A size or bleed that overflows is refused here rather than stored in a job that
// could not be saved.
std::expected<void, IngestError> require_finite(std::uint32_t page, const std::string& user, std::string_view what,
                                                std::initializer_list<double> values) {
  for (const double value : values) {
    if (!std::isfinite(value)) {
      return std::unexpected(IngestError::message_error(
          fmt::format("page {} of {}: the {} is not finite ({})", page, user, what, text::display(value))));
    }
  }
  return {};
}

}  // namespace

Size placed_size(const pdf::PageRect& box, const pdf::PageBoxes& boxes) {
  const Size size{(box.x1 - box.x0) * boxes.user_unit, (box.y1 - box.y0) * boxes.user_unit};
  return boxes.rotate == 90 || boxes.rotate == 270 ? Size{size.h, size.w} : size;
}

std::expected<PdfInspection, IngestError> inspect_pdf(const fs::path& user_path, const fs::path& stored_path) {
  // Only what the pages are measured from is read; a page tree beyond the bound is
  // refused before anything is converted.
  auto document =
      pdf::read_source_pdf(stored_path, {.max_pages = plan::max_pages_per_input, .scope = pdf::ReadScope::PageBoxes});
  if (!document) {
    if (document.error().kind() == pdf::SourcePdfError::Kind::Encrypted) {
      return std::unexpected(IngestError::encrypted(user_path));
    }
    if (document.error().kind() == pdf::SourcePdfError::Kind::TooManyPages) {
      return std::unexpected(
          IngestError::message_error(plan::input_pages_beyond_bound(path_text(user_path)).message()));
    }
    return std::unexpected(
        IngestError::pdf_parse(user_path, naming_user_file(document.error().text(), stored_path, user_path)));
  }
  auto pages = pdf::page_map(*document);
  const std::uint32_t counted = pdf::usable_pages(*document, pages);
  if (counted == 0) return std::unexpected(IngestError::no_pages(user_path));
  const std::string user = path_text(user_path);
  if (auto bounded = plan::check_input_pages(user, counted); !bounded) {
    return std::unexpected(IngestError::message_error(bounded.error().message()));
  }

  // The document read serves the box reading too, so the file is read once.
  pdf::SourceCache cache;
  cache.emplace(pdf::SourceKey{stored_path, 0}, pdf::SourceDoc{std::move(*document), std::move(pages)});

  PdfInspection inspection;
  inspection.pages = counted;
  inspection.page_sizes.reserve(counted);
  for (std::uint32_t number = 1; number <= counted; ++number) {
    const auto boxes = pdf::source_page_boxes(cache, stored_path, number);
    if (!boxes)
      return std::unexpected(
          IngestError::message_error(naming_user_file(boxes.error().message(), stored_path, user_path)));
    const Size size = placed_size(boxes->trim, *boxes);
    if (auto finite = require_finite(number, user, "page size", {size.w, size.h}); !finite) {
      return std::unexpected(finite.error());
    }
    inspection.page_sizes.push_back(size);
    if (number == 1) {
      const Bleed bleed = displayed_bleed(*boxes);
      if (auto finite = require_finite(number, user, "bleed", {bleed.top, bleed.right, bleed.bottom, bleed.left});
          !finite) {
        return std::unexpected(finite.error());
      }
      inspection.bleed = bleed;
      inspection.bleed_detected = bleed.top > 0 || bleed.right > 0 || bleed.bottom > 0 || bleed.left > 0;
    }
  }
  inspection.first_page_size = inspection.page_sizes.front();
  return inspection;
}

}  // namespace folvane
