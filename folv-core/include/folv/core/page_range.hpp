// Page-range texts ("1-4,7,9-"): parsing, and expansion over an input's pages.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace folv::core {

// One comma-separated item; pages are 1-based.
struct PageRangeItem {
  // "N": page N.
  struct Single {
    std::uint32_t page = 0;
    friend bool operator==(const Single&, const Single&) = default;
  };
  // "N-M": pages N to M inclusive, last >= first.
  struct Range {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    friend bool operator==(const Range&, const Range&) = default;
  };
  // "N-": pages N to the input's last page.
  struct From {
    std::uint32_t first = 0;
    friend bool operator==(const From&, const From&) = default;
  };

  std::variant<Single, Range, From> value;

  friend bool operator==(const PageRangeItem&, const PageRangeItem&) = default;
};

// A parsed page range: every page (no items), or the items in the order of the text.
struct PageRange {
  std::vector<PageRangeItem> items;

  bool is_all() const { return items.empty(); }

  friend bool operator==(const PageRange&, const PageRange&) = default;
};

class PageRangeError {
 public:
  // An item that does not parse, trimmed.
  struct InvalidItem {
    std::string text;
    friend bool operator==(const InvalidItem&, const InvalidItem&) = default;
  };
  // The first page beyond the input, and the input's page count.
  struct OutOfRange {
    std::uint32_t page = 0;
    std::uint32_t pages = 0;
    friend bool operator==(const OutOfRange&, const OutOfRange&) = default;
  };
  using Detail = std::variant<InvalidItem, OutOfRange>;

  PageRangeError(InvalidItem detail) : detail_(std::move(detail)) {}
  PageRangeError(OutOfRange detail) : detail_(detail) {}

  const Detail& detail() const { return detail_; }
  // "invalid page range item '{}'" or "page {} is out of range (the input has {} pages)".
  std::string message() const;

  friend bool operator==(const PageRangeError&, const PageRangeError&) = default;

 private:
  Detail detail_;
};

// Parses a page-range text; blank or "all" is every page. Fails with InvalidItem.
std::expected<PageRange, PageRangeError> parse_page_range(std::string_view text);

// The page numbers a range selects from an input of `pages` pages, in item order,
// neither sorted nor de-duplicated. Fails with OutOfRange at the first page beyond the input.
std::expected<std::vector<std::uint32_t>, PageRangeError> expand_page_range(const PageRange& range,
                                                                            std::uint32_t pages);

}  // namespace folv::core
