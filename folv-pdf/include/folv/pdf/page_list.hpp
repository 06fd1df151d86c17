// The numbered pages of a source document, held once and shared by every reader of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "folv/pdf/object.hpp"

namespace folv::pdf {

// Page number (from 1, without gaps) to the page's object id, in page-tree order. Copies
// share one immutable list, so that the documents reading one file at once hold it once:
// 8 bytes a page.
class PageList {
 public:
  // One page and its object, as a page_map entry.
  using value_type = std::pair<std::uint32_t, ObjectId>;

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = PageList::value_type;
    using difference_type = std::ptrdiff_t;

    iterator() = default;
    value_type operator*() const { return {static_cast<std::uint32_t>(index_ + 1), (*ids_)[index_]}; }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++index_;
      return before;
    }
    friend bool operator==(const iterator&, const iterator&) = default;

   private:
    friend class PageList;
    iterator(const std::vector<ObjectId>* ids, std::size_t index) : ids_(ids), index_(index) {}

    const std::vector<ObjectId>* ids_ = nullptr;
    std::size_t index_ = 0;
  };

  PageList() = default;
  // Pages 1, 2, … in the order of `ids`.
  explicit PageList(std::vector<ObjectId> ids);

  std::size_t size() const { return pages_ ? pages_->ids.size() : 0; }
  bool empty() const { return size() == 0; }
  // The object of page `number`; none for 0 and beyond the last page.
  std::optional<ObjectId> find(std::uint64_t number) const;
  // The page objects listed under more than one number.
  const std::set<ObjectId>& listed_again() const;

  iterator begin() const { return {ids(), 0}; }
  iterator end() const { return {ids(), size()}; }

  // The same pages with the same objects.
  friend bool operator==(const PageList& a, const PageList& b);

 private:
  struct Pages {
    std::vector<ObjectId> ids;
    std::set<ObjectId> listed_again;
  };

  const std::vector<ObjectId>* ids() const { return pages_ ? &pages_->ids : nullptr; }

  std::shared_ptr<const Pages> pages_;
};

}  // namespace folv::pdf
