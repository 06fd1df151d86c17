#include "folv/core/page_sizes.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <utility>

namespace folv::core {

namespace {

bool same_bits(const Size& a, const Size& b) {
  return std::bit_cast<std::uint64_t>(a.w) == std::bit_cast<std::uint64_t>(b.w) &&
         std::bit_cast<std::uint64_t>(a.h) == std::bit_cast<std::uint64_t>(b.h);
}

// Appends every page's size, the text of each run's size made once: `write_item` writes
// one size after the separator.
template <class WriteItem>
void write_pages(std::string& out, const PageSizes& sizes, std::string_view separator, WriteItem write_item) {
  out += '[';
  std::string item;
  for (const PageSizes::Run& run : sizes.runs()) {
    item.assign(separator);
    write_item(item, run.size);
    const std::string_view separated = item;
    out += run.first == 0 ? separated.substr(separator.size()) : separated;
    for (std::uint32_t page = 1; page < run.count; ++page) out += separated;
  }
  out += ']';
}

}  // namespace

PageSizes::PageSizes(std::initializer_list<Size> sizes) {
  for (const Size& size : sizes) append(size);
}

void PageSizes::append(Size size, std::uint32_t count) {
  if (count == 0) return;
  if (!runs_.empty() && same_bits(runs_.back().size, size)) {
    runs_.back().count += count;
    return;
  }
  runs_.push_back(Run{size, static_cast<std::uint32_t>(this->size()), count});
}

Size PageSizes::at(std::size_t index) const {
  assert(index < size());
  // The last run that starts at or before the page.
  const auto after = std::ranges::upper_bound(runs_, index, std::less<>{}, [](const Run& run) { return run.first; });
  return std::prev(after)->size;
}

bool operator==(const PageSizes& a, const PageSizes& b) {
  return std::ranges::equal(a.runs_, b.runs_, [](const PageSizes::Run& l, const PageSizes::Run& r) {
    return l.first == r.first && l.count == r.count && same_bits(l.size, r.size);
  });
}

void Codec<PageSizes>::write(std::string& out, const PageSizes& sizes) {
  write_pages(out, sizes, ",", [](std::string& text, const Size& size) { write_text(text, size); });
}

void Codec<PageSizes>::debug(std::string& out, const PageSizes& sizes) {
  write_pages(out, sizes, ", ", [](std::string& text, const Size& size) { write_debug(text, size); });
}

ReadResult<PageSizes> Codec<PageSizes>::read(const Json& value, ReadContext context) {
  if (!value.is_array()) return std::unexpected(read_error::invalid_type(read_error::found(value), "a sequence"));
  PageSizes sizes;
  for (const Json& element : value) {
    auto size = read_json<Size>(element, context);
    if (!size) return std::unexpected(std::move(size.error()));
    sizes.append(*size);
  }
  return sizes;
}

}  // namespace folv::core
