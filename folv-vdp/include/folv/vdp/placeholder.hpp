// How placeholders are written in the texts of the data-merge settings: two delimiters
// around a name. The compiled form's first capture group is the placeholder name.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "folv/core/vdp_config.hpp"
#include "folv/vdp/vdp_error.hpp"

namespace folv::vdp {

// One placeholder found in a text: where the whole placeholder starts and ends (byte
// offsets) and its name, capture group 1.
struct PlaceholderMatch {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string name;
  friend bool operator==(const PlaceholderMatch&, const PlaceholderMatch&) = default;
};

// A compiled placeholder pattern (UTF-8, Unicode-aware classes). Immutable once built;
// matching allocates its own scratch space, so one expression may serve several threads.
class PlaceholderRegex {
 public:
  // The first placeholder at or after byte `from` of `text`, if any.
  std::optional<PlaceholderMatch> find(std::string_view text, std::size_t from = 0) const;

 private:
  struct Code;
  friend std::expected<PlaceholderRegex, VdpError> compile_placeholder_regex(const core::PlaceholderSyntax&);
  explicit PlaceholderRegex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}

  std::shared_ptr<const Code> code_;
};

// The pattern text of a syntax: a preset's own pattern, or the escaped left delimiter,
// the capture pattern in parentheses and the escaped right delimiter.
std::string placeholder_pattern_text(const core::PlaceholderSyntax& syntax);

// Compiles the pattern of `syntax`; a custom capture pattern that does not compile
// fails with VdpError Regex ("regex error: {}", the engine's description).
std::expected<PlaceholderRegex, VdpError> compile_placeholder_regex(const core::PlaceholderSyntax& syntax);

}  // namespace folv::vdp
