// Page ranges as the planner reads them: the first line is the input's page count (at
// most the pages an input may have), the rest the input's range text.
#include <charconv>

#include "driver.hpp"
#include "folv/core/input.hpp"
#include "folv/plan/page_assignment.hpp"
#include "folv/plan/plan_limits.hpp"

void folv::fuzz::fuzz_one(std::string_view input) {
  const std::size_t newline = input.find('\n');
  core::Input source;
  source.filename = "input.pdf";
  std::string_view text = input;
  if (newline != std::string_view::npos) {
    std::from_chars(input.data(), input.data() + newline, source.pages);
    source.pages %= plan::max_pages_per_input + 1;
    text = input.substr(newline + 1);
  }
  source.page_range = std::string(text);
  (void)plan::input_selected_pages("", source);
}
