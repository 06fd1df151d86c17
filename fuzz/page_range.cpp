// Page ranges: the first line is the page count (at most the pages an input may have),
// the rest the range text.
#include <charconv>

#include "driver.hpp"
#include "folv/core/page_range.hpp"
#include "folv/plan/plan_limits.hpp"

void folv::fuzz::fuzz_one(std::string_view input) {
  const std::size_t newline = input.find('\n');
  std::uint32_t total = 0;
  std::string_view text = input;
  if (newline != std::string_view::npos) {
    std::from_chars(input.data(), input.data() + newline, total);
    total %= plan::max_pages_per_input + 1;
    text = input.substr(newline + 1);
  }
  auto range = core::parse_page_range(text);
  if (range) (void)core::expand_page_range(*range, total);
}
