/*
 * Turns page selections written as text, such as "1-3, 8-", into page numbers in two steps.
 * parse_page_range checks the syntax without knowing the page count, and expand_page_range later
 * applies the result to an input whose count is known. Both fail with a PageRangeError, whose
 * message() words either a malformed item or a page past the end.
 */
#include "folv/core/page_range.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "folv/core/text.hpp"

namespace folv::core {
namespace {

// A non-empty run of ASCII digits (leading zeros allowed) whose value is 1 to 2^32 - 1.
std::optional<std::uint32_t> parse_page_number(std::string_view text) {
  // from_chars stops at the first character it can't use without reporting an error, so "12x"
  // would pass as 12 without this check.
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t page = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), page);
  if (result.ec != std::errc() || page == 0) return std::nullopt;
  return page;
}

// The first dash splits the item: "5" is a Single, "3-7" a Range and "5-" a From. "-5" fails on
// its empty left side, "1-2-3" because "2-3" is no number, and "7-3" for running backwards.
std::optional<PageRangeItem> parse_item(std::string_view item) {
  const auto dash = item.find('-');
  if (dash == std::string_view::npos) {
    const auto page = parse_page_number(item);
    if (!page) return std::nullopt;
    return PageRangeItem{PageRangeItem::Single{*page}};
  }
  const auto first = parse_page_number(text::trim(item.substr(0, dash)));
  if (!first) return std::nullopt;
  const std::string_view right = text::trim(item.substr(dash + 1));
  if (right.empty()) return PageRangeItem{PageRangeItem::From{*first}};
  const auto last = parse_page_number(right);
  if (!last || *last < *first) return std::nullopt;
  return PageRangeItem{PageRangeItem::Range{*first, *last}};
}

// Appends first..last; 64-bit counting so that last == 2^32 - 1 ends the loop.
void append_pages(std::vector<std::uint32_t>& out, std::uint32_t first, std::uint32_t last) {
  for (std::uint64_t page = first; page <= last; ++page) out.push_back(static_cast<std::uint32_t>(page));
}

}  // namespace

std::string PageRangeError::message() const {
  if (const auto* invalid = std::get_if<InvalidItem>(&detail_)) {
    return fmt::format("invalid page range item '{}'", text::excerpt(invalid->text));
  }
  const auto& out_of_range = std::get<OutOfRange>(detail_);
  return fmt::format("page {} is out of range (the input has {} pages)", out_of_range.page, out_of_range.pages);
}

std::expected<PageRange, PageRangeError> parse_page_range(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  PageRange range;
  // Blank text and "all" give the same result, a range with no items.
  if (trimmed.empty() || trimmed == "all") return range;
  std::size_t start = 0;
  while (true) {
    // After the last comma find returns npos, which min turns into the text's length, and that
    // ends the loop below. "1," therefore has an empty second item, which parse_item rejects.
    const std::size_t comma = std::min(trimmed.find(',', start), trimmed.size());
    const std::string_view item = text::trim(trimmed.substr(start, comma - start));
    auto parsed = parse_item(item);
    if (!parsed) return std::unexpected(PageRangeError::InvalidItem{std::string(item)});
    range.items.push_back(*parsed);
    if (comma == trimmed.size()) return range;
    start = comma + 1;
  }
}

// Pages come out in written order and repeats are kept: "3,1-3" gives 3, 1, 2, 3. One page past
// the end fails the whole call.
std::expected<std::vector<std::uint32_t>, PageRangeError> expand_page_range(const PageRange& range,
                                                                            std::uint32_t pages) {
  std::vector<std::uint32_t> out;
  if (range.is_all()) {
    append_pages(out, 1, pages);
    return out;
  }
  const auto out_of_range = [pages](std::uint32_t page) {
    return std::unexpected(PageRangeError::OutOfRange{page, pages});
  };
  for (const PageRangeItem& item : range.items) {
    if (const auto* single = std::get_if<PageRangeItem::Single>(&item.value)) {
      if (single->page > pages) return out_of_range(single->page);
      out.push_back(single->page);
    } else if (const auto* span = std::get_if<PageRangeItem::Range>(&item.value)) {
      if (span->first > pages) return out_of_range(span->first);
      // Checked before anything is appended, so a huge end such as 4000000000 can't fill memory
      // first.
      if (span->last > pages) return out_of_range(span->last);
      append_pages(out, span->first, span->last);
    } else {
      const auto& from = std::get<PageRangeItem::From>(item.value);
      if (from.first > pages) return out_of_range(from.first);
      append_pages(out, from.first, pages);
    }
  }
  return out;
}

}  // namespace folv::core
