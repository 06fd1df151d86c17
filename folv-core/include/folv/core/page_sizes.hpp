// The sizes of an input's pages, page 1 first, kept as runs of pages of one size: a
// document of a million pages in two sizes holds as many runs as its size changes, not
// a million sizes. Its JSON form is the list of every page's size, as a list of sizes
// would write it, and it reads from that list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "folv/core/geometry.hpp"
#include "folv/core/record.hpp"

namespace folv::core {

class PageSizes {
 public:
  // `count` pages from page index `first` (from 0), all of `size`.
  struct Run {
    Size size;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };

  PageSizes() = default;
  // One page of each size, in order.
  PageSizes(std::initializer_list<Size> sizes);

  // Appends `count` pages of `size`. A size equal to the last page's, bit for bit (so that
  // the pages of one run write the same text), extends its run. Page counts are 32-bit,
  // as an input's are.
  void append(Size size, std::uint32_t count = 1);
  void clear() { runs_.clear(); }

  bool empty() const { return runs_.empty(); }
  // The number of pages.
  std::size_t size() const { return runs_.empty() ? 0 : std::size_t{runs_.back().first} + runs_.back().count; }
  // The size of the page at `index` (from 0), which must be below size().
  Size at(std::size_t index) const;
  Size front() const { return runs_.front().size; }
  // The runs in page order; neighbours differ in size.
  std::span<const Run> runs() const { return runs_; }

  // The same pages in the same sizes, bit for bit.
  friend bool operator==(const PageSizes& a, const PageSizes& b);

 private:
  std::vector<Run> runs_;
};

// The JSON form: an array of one `Size` object per page, page 1 first. The reader takes
// what a list of sizes takes, with its errors.
template <>
struct Codec<PageSizes> {
  static void write(std::string& out, const PageSizes& sizes);
  static void debug(std::string& out, const PageSizes& sizes);
  static ReadResult<PageSizes> read(const Json& value, ReadContext context);
};

}  // namespace folv::core
