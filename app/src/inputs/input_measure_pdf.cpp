// Page count, placed page sizes and first-page bleed of a stored PDF.
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "folv/pdf/numbered_source.hpp"
#include "folv/pdf/page_boxes.hpp"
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
  // The document is read on demand: a page tree beyond the bound is refused as it is
  // numbered, each page is read once more to be measured and dropped again, and nothing
  // of a page but its placed size stays.
  auto source = pdf::read_numbered_source(stored_path, plan::max_pages_per_input);
  if (!source) {
    if (source.error().kind() == pdf::SourcePdfError::Kind::Encrypted) {
      return std::unexpected(IngestError::encrypted(user_path));
    }
    if (source.error().kind() == pdf::SourcePdfError::Kind::TooManyPages) {
      return std::unexpected(
          IngestError::message_error(plan::input_pages_beyond_bound(path_text(user_path)).message()));
    }
    return std::unexpected(
        IngestError::pdf_parse(user_path, naming_user_file(source.error().text(), stored_path, user_path)));
  }
  pdf::Document& document = source->document;
  const std::string user = path_text(user_path);
  PdfInspection inspection;
  inspection.page_sizes.reserve(source->pages.size());
  // The usable pages are those before the first that is no dictionary.
  for (const auto& [number, id] : source->pages) {
    if (!document.dictionary(id)) break;
    const auto boxes =
        pdf::resolve_page_boxes(document, id, fmt::format("page {} of {}", number, stored_path.string()));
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
    // The page is not needed again; what its boxes reached goes with the read budget.
    document.release_loaded(id);
    if (document.loaded_bytes() > pdf::kSourceReadBudget) document.release_loaded();
  }
  const auto counted = static_cast<std::uint32_t>(inspection.page_sizes.size());
  if (counted == 0) return std::unexpected(IngestError::no_pages(user_path));
  if (auto bounded = plan::check_input_pages(user, counted); !bounded) {
    return std::unexpected(IngestError::message_error(bounded.error().message()));
  }
  inspection.pages = counted;
  inspection.first_page_size = inspection.page_sizes.front();
  return inspection;
}

}  // namespace folvane
