// Page count, placed page sizes and first-page bleed of a stored PDF.
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "folv/pdf/decode_budget.hpp"
#include "folv/pdf/numbered_source.hpp"
#include "folv/pdf/page_boxes.hpp"
#include "folv/pdf/page_streams.hpp"
#include "folv/pdf/stream_decode.hpp"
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

// Measures the pages as the page tree is numbered, up to the first that fails: a kid that
// names no page dictionary fails as one the export could not place.
class PageMeasure {
 public:
  PageMeasure(const fs::path& user_path, const fs::path& stored_path)
      : user_path_(user_path), stored_path_(stored_path), user_(path_text(user_path)) {}

  void add(const pdf::Document& document, const pdf::NumberedPage& page) {
    // A reading that starts again numbers the pages again.
    if (page.number == 1) {
      inspection_ = PdfInspection{};
      pages_.clear();
      failure_.reset();
      ended_ = false;
    }
    if (ended_) return;
    pages_.push_back(page.id);
    if (auto measured = page.dict != nullptr ? measure(document, page) : unreadable(document, page); !measured) {
      failure_ = std::move(measured.error());
      ended_ = true;
    }
    // What the page's boxes reached goes with the read budget.
    if (document.loaded_bytes() > pdf::kSourceReadBudget) document.release_loaded();
  }

  std::expected<PdfInspection, IngestError> finish(pdf::Document& document) && {
    if (failure_) return std::unexpected(std::move(*failure_));
    const auto counted = static_cast<std::uint32_t>(inspection_.page_sizes.size());
    if (counted == 0) return std::unexpected(IngestError::no_pages(user_path_));
    if (auto bounded = plan::check_input_pages(user_, counted); !bounded) {
      return std::unexpected(IngestError::message_error(bounded.error().message()));
    }
    if (auto decodable = within_budget(document); !decodable) return std::unexpected(std::move(decodable.error()));
    inspection_.pages = counted;
    inspection_.first_page_size = inspection_.page_sizes.front();
    return std::move(inspection_);
  }

 private:
  std::expected<void, IngestError> unreadable(const pdf::Document& document, const pdf::NumberedPage& page) const {
    const auto dict = document.dictionary(page.id);
    const std::string why = dict ? fmt::format("object {} is no page", to_string(page.id)) : dict.error().text();
    return std::unexpected(
        IngestError::message_error(fmt::format("page {} of {} cannot be read: {}", page.number, user_, why)));
  }

  std::expected<void, IngestError> measure(const pdf::Document& document, const pdf::NumberedPage& page) {
    const auto boxes = resolver_.resolve(document, *page.dict, [&] {
      return fmt::format("page {} of {}", page.number, stored_path_.string());
    });
    if (!boxes) {
      return std::unexpected(
          IngestError::message_error(naming_user_file(boxes.error().message(), stored_path_, user_path_)));
    }
    if (auto readable = readable_content(document, *page.dict, page.number); !readable) return readable;
    const Size size = placed_size(boxes->trim, *boxes);
    if (auto finite = require_finite(page.number, user_, "page size", {size.w, size.h}); !finite) return finite;
    inspection_.page_sizes.append(size);
    if (page.number == 1) {
      const Bleed bleed = displayed_bleed(*boxes);
      if (auto finite = require_finite(page.number, user_, "bleed", {bleed.top, bleed.right, bleed.bottom, bleed.left});
          !finite) {
        return finite;
      }
      inspection_.bleed = bleed;
      inspection_.bleed_detected = bleed.top > 0 || bleed.right > 0 || bleed.bottom > 0 || bleed.left > 0;
    }
    return {};
  }

  // A page whose content lies in another file (a stream with /F) prints in no export:
  // refused here with the reason, as no export could write it.
  std::expected<void, IngestError> readable_content(const pdf::Document& document, const pdf::Dictionary& page,
                                                    std::uint32_t number) const {
    const pdf::Object* contents = page.get("Contents");
    auto resolved =
        contents != nullptr ? document.resolve_or_null(*contents) : std::expected<pdf::Resolved, pdf::PdfError>{};
    if (!resolved || resolved->object == nullptr) return {};
    auto external = [&](const pdf::Object& value) {
      auto part = document.resolve_or_null(value);
      const pdf::Stream* stream = part ? part->object->as_stream() : nullptr;
      return stream != nullptr && stream->dict.contains("F");
    };
    bool found = external(*contents);
    if (const pdf::Array* parts = resolved->object->as_array()) {
      for (const pdf::Object& part : *parts) found = found || external(part);
    }
    if (!found) return {};
    return std::unexpected(IngestError::message_error(fmt::format(
        "page {} of {}: its content lies in another file (an external stream), which is not read", number, user_)));
  }

  // Each page's streams measured as the renderers of the previews and the export's
  // readers charge them, a page listed again once: a page that could not be drawn nor
  // decoded within the budget is refused now, not at its first preview or at the press.
  // What a count holds on the way (a filter chain's earlier steps) is the process's.
  std::expected<void, IngestError> within_budget(pdf::Document& document) const {
    document.set_decode_budget(pdf::process_decode_budget());
    pdf::StreamSizes sizes;
    std::set<pdf::ObjectId> measured;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
      if (!measured.insert(pages_[i]).second) continue;
      const auto page_budget = std::make_shared<pdf::DecodeBudget>(pdf::kExportDecodeBudget);
      pdf::DecodeCharge charge(page_budget);
      const bool taken = pdf::charge_page_streams(document, pages_[i], charge, sizes);
      if (document.loaded_bytes() > pdf::kSourceReadBudget) document.release_loaded();
      if (!taken) {
        return std::unexpected(IngestError::message_error(fmt::format(
            "page {} of {}: {}", i + 1, user_, pdf::StreamDecodeError::over_budget(page_budget->capacity()).text())));
      }
    }
    return {};
  }

  const fs::path& user_path_;
  const fs::path& stored_path_;
  const std::string user_;
  pdf::PageBoxResolver resolver_;
  PdfInspection inspection_;
  // The measured pages' objects, in page order.
  std::vector<pdf::ObjectId> pages_;
  std::optional<IngestError> failure_;
  // A page failed: the rest are only numbered.
  bool ended_ = false;
};

}  // namespace

Size placed_size(const pdf::PageRect& box, const pdf::PageBoxes& boxes) {
  const Size size{(box.x1 - box.x0) * boxes.user_unit, (box.y1 - box.y0) * boxes.user_unit};
  return boxes.rotate == 90 || boxes.rotate == 270 ? Size{size.h, size.w} : size;
}

std::expected<PdfInspection, IngestError> inspect_pdf(const fs::path& user_path, const fs::path& stored_path) {
  // The document is read on demand: each page is measured as the page tree is numbered
  // (a tree beyond the bound refused as it is), read once and dropped again, and nothing
  // of a page but its placed size stays.
  PageMeasure measure(user_path, stored_path);
  auto read = pdf::read_numbered_source(
      stored_path, plan::max_pages_per_input,
      [&measure](const pdf::Document& document, const pdf::NumberedPage& page) { measure.add(document, page); });
  if (!read) {
    if (read.error().kind() == pdf::SourcePdfError::Kind::Encrypted) {
      return std::unexpected(IngestError::encrypted(user_path));
    }
    if (read.error().kind() == pdf::SourcePdfError::Kind::TooManyPages) {
      return std::unexpected(
          IngestError::message_error(plan::input_pages_beyond_bound(path_text(user_path)).message()));
    }
    return std::unexpected(
        IngestError::pdf_parse(user_path, naming_user_file(read.error().text(), stored_path, user_path)));
  }
  return std::move(measure).finish(*read);
}

}  // namespace folvane
