// The sizes of an input's pages, page 1 first, kept as runs of pages of one size: a
// document of a million pages in two sizes holds as many runs as its size changes, not
// a million sizes, and each run names its size in a small table. Its JSON form is the
// list of every page's size, as a list of sizes would write it, and it reads from that
// list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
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
  PageSizes(const PageSizes&) = default;
  PageSizes& operator=(const PageSizes&) = default;
  // The pages move; what they moved from is left empty, its count with them.
  PageSizes(PageSizes&& other) noexcept;
  PageSizes& operator=(PageSizes&& other) noexcept;

  // Appends `count` pages of `size`. A size equal to the last page's, bit for bit (so that
  // the pages of one run write the same text), extends its run. Page counts are 32-bit,
  // as an input's are.
  void append(Size size, std::uint32_t count = 1);
  void clear();

  bool empty() const { return pages_ == 0; }
  // The number of pages.
  std::size_t size() const { return pages_; }
  // The size of the page at `index` (from 0), which must be below size().
  Size at(std::size_t index) const;
  Size front() const { return sizes_[runs_.front().size]; }

  // The runs in page order; neighbours differ in size.
  std::size_t run_count() const { return runs_.size(); }
  Run run(std::size_t index) const;

  // The same pages in the same sizes, bit for bit.
  friend bool operator==(const PageSizes& a, const PageSizes& b);

 private:
  friend struct Codec<PageSizes>;

  struct Start {
    std::uint32_t size;   // its position in sizes_
    std::uint32_t first;  // its first page
  };

  std::vector<Size> sizes_;  // the sizes the runs name; a size recurs when met again long after
  std::vector<Start> runs_;
  std::uint32_t pages_ = 0;
};

// The JSON form: an array of one `Size` object per page, page 1 first. The reader takes
// what a list of sizes takes, with its errors.
template <>
struct Codec<PageSizes> {
  static void write(std::string& out, const PageSizes& sizes);
  static void debug(std::string& out, const PageSizes& sizes);
  static ReadResult<PageSizes> read(const Json& value, ReadContext context);

 private:
  template <class WriteItem>
  static void write_pages(std::string& out, const PageSizes& sizes, std::string_view separator, WriteItem write_item);
};

}  // namespace folv::core
