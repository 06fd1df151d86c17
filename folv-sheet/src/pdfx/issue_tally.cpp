#include "folv/sheet/pdfx/issue_tally.hpp"

#include <fmt/format.h>

namespace folv::sheet {

std::string more_issues_text(std::uint64_t count, std::string_view what) {
  // Digits in groups of three, as a reader counts them: 999,990.
  const std::string digits = fmt::format("{}", count);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return fmt::format("\u2026 and {} more {}", grouped, what);
}

std::string cut_text(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  constexpr std::string_view kEllipsis = "\u2026";
  std::size_t end = max > kEllipsis.size() ? max - kEllipsis.size() : 0;
  // Back to the first byte of a character: continuation bytes are 10xxxxxx.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + std::string(kEllipsis);
}

}  // namespace folv::sheet
