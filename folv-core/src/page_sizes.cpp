#include "folv/core/page_sizes.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <utility>

namespace folv::core {

namespace {

// How far back the table of sizes is searched for a size met before: far enough for the
// few sizes a document takes turns between, short enough that pages of ever new sizes
// cost no search.
constexpr std::size_t kRecentSizes = 16;
// Up to this many sizes in the table, the writer makes each size's text once.
constexpr std::size_t kKeptTexts = 64;

bool same_bits(const Size& a, const Size& b) {
  return std::bit_cast<std::uint64_t>(a.w) == std::bit_cast<std::uint64_t>(b.w) &&
         std::bit_cast<std::uint64_t>(a.h) == std::bit_cast<std::uint64_t>(b.h);
}

}  // namespace

PageSizes::PageSizes(std::initializer_list<Size> sizes) {
  for (const Size& size : sizes) append(size);
}

PageSizes::PageSizes(PageSizes&& other) noexcept
    : sizes_(std::move(other.sizes_)), runs_(std::move(other.runs_)), pages_(std::exchange(other.pages_, 0)) {
  other.clear();
}

PageSizes& PageSizes::operator=(PageSizes&& other) noexcept {
  if (this != &other) {
    sizes_ = std::move(other.sizes_);
    runs_ = std::move(other.runs_);
    pages_ = std::exchange(other.pages_, 0);
    other.clear();
  }
  return *this;
}

void PageSizes::append(Size size, std::uint32_t count) {
  if (count == 0) return;
  if (!runs_.empty() && same_bits(sizes_[runs_.back().size], size)) {
    pages_ += count;
    return;
  }
  std::size_t index = sizes_.size();
  const std::size_t oldest = sizes_.size() - std::min(sizes_.size(), kRecentSizes);
  for (std::size_t i = sizes_.size(); i > oldest; --i) {
    if (same_bits(sizes_[i - 1], size)) {
      index = i - 1;
      break;
    }
  }
  if (index == sizes_.size()) sizes_.push_back(size);
  runs_.push_back(Start{static_cast<std::uint32_t>(index), pages_});
  pages_ += count;
}

void PageSizes::clear() {
  sizes_.clear();
  runs_.clear();
  pages_ = 0;
}

Size PageSizes::at(std::size_t index) const {
  assert(index < size());
  // The last run that starts at or before the page.
  const auto after = std::ranges::upper_bound(runs_, index, std::less<>{}, [](const Start& run) { return run.first; });
  return sizes_[std::prev(after)->size];
}

PageSizes::Run PageSizes::run(std::size_t index) const {
  const Start& start = runs_[index];
  const std::uint32_t end = index + 1 < runs_.size() ? runs_[index + 1].first : pages_;
  return Run{sizes_[start.size], start.first, end - start.first};
}

bool operator==(const PageSizes& a, const PageSizes& b) {
  if (a.pages_ != b.pages_ || a.runs_.size() != b.runs_.size()) return false;
  for (std::size_t i = 0; i < a.runs_.size(); ++i) {
    if (a.runs_[i].first != b.runs_[i].first || !same_bits(a.sizes_[a.runs_[i].size], b.sizes_[b.runs_[i].size])) {
      return false;
    }
  }
  return true;
}

// Appends every page's size, each text made once a run, or once a size when the table is
// small: `write_item` writes one size after the separator.
template <class WriteItem>
void Codec<PageSizes>::write_pages(std::string& out, const PageSizes& sizes, std::string_view separator,
                                   WriteItem write_item) {
  out += '[';
  const bool keep = sizes.sizes_.size() <= kKeptTexts;
  std::vector<std::string> kept(keep ? sizes.sizes_.size() : 0);
  std::string fresh;
  for (std::size_t i = 0; i < sizes.run_count(); ++i) {
    const PageSizes::Run run = sizes.run(i);
    std::string& item = keep ? kept[sizes.runs_[i].size] : fresh;
    if (!keep || item.empty()) {
      item.assign(separator);
      write_item(item, run.size);
    }
    const std::string_view separated = item;
    out += i == 0 ? separated.substr(separator.size()) : separated;
    for (std::uint32_t page = 1; page < run.count; ++page) out += separated;
  }
  out += ']';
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
