/*
 * Records the number of the last sheet showing each input page, then has the writer forget a
 * page's form once that sheet is written. The constructor overwrites a page's entry at each
 * showing, so the latest one stays. Both passes must number the same sheets alike, from 1.
 */
#include "folvane/export/form_lifetimes.hpp"

#include <algorithm>

namespace folvane {

namespace core = folv::core;
namespace plan = folv::plan;

namespace {

template <class Visit>
void for_each_source(const plan::PlannedSheet& sheet, Visit&& visit) {
  for (const auto* side : {&sheet.front, &sheet.back}) {
    for (const plan::PlacedCell& cell : *side) {
      if (cell.source) visit(*cell.source);
    }
  }
}

}  // namespace

FormLifetimes::FormLifetimes(const std::vector<plan::PlannedSheet>& sheets, bool repeated) {
  if (repeated) return;
  std::uint32_t position = 0;
  for (const plan::PlannedSheet& sheet : sheets) {
    ++position;
    for_each_source(sheet, [&](const plan::PageRef& ref) {
      std::vector<std::uint32_t>& last = last_[ref.input];
      // New entries are 0, which matches no sheet. On an empty list page 5 makes 6 entries, and
      // page 6 then max(7, 12) = 12, so regrowth stays rare.
      if (ref.page >= last.size()) last.resize(std::max<std::size_t>(ref.page + 1, 2 * last.size()));
      last[ref.page] = position;
    });
  }
}

void FormLifetimes::written(const plan::PlannedSheet& sheet, std::uint64_t position,
                            folv::sheet::PdfWriter& writer) const {
  for_each_source(sheet, [&](const plan::PageRef& ref) {
    auto last = last_.find(ref.input);
    if (last != last_.end() && ref.page < last->second.size() && last->second[ref.page] == position) {
      writer.forget_form(ref);
    }
  });
}

}  // namespace folvane
