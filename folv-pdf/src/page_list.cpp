/*
 * Keeps page ids in page order in an immutable shared block, together with the ids that occur more
 * than once.
 */
#include "folv/pdf/page_list.hpp"

#include <algorithm>

namespace folv::pdf {

PageList::PageList(std::vector<ObjectId> ids) {
  Pages pages{std::move(ids), {}};
  std::vector<ObjectId> sorted = pages.ids;
  std::ranges::sort(sorted);
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    // Sorting puts repeats side by side: 5, 3, 5 becomes 3, 5, 5, which records 5.
    if (sorted[i] == sorted[i - 1]) pages.listed_again.insert(pages.listed_again.end(), sorted[i]);
  }
  pages_ = std::make_shared<const Pages>(std::move(pages));
}

std::optional<ObjectId> PageList::find(std::uint64_t number) const {
  // Page numbers start at 1.
  if (number == 0 || number > size()) return std::nullopt;
  return pages_->ids[number - 1];
}

bool operator==(const PageList& a, const PageList& b) {
  if (a.pages_ == b.pages_) return true;
  return std::ranges::equal(a, b);
}

const std::set<ObjectId>& PageList::listed_again() const {
  static const std::set<ObjectId> none;
  // A list may have no block.
  return pages_ ? pages_->listed_again : none;
}

}  // namespace folv::pdf
