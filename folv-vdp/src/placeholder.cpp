#include "folv/vdp/placeholder.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <utility>

#include <fmt/format.h>

namespace folv::vdp {

struct PlaceholderRegex::Code {
  explicit Code(pcre2_code* c) : code(c) {}
  ~Code() { pcre2_code_free(code); }
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;

  pcre2_code* code;
};

namespace {

using core::PlaceholderPreset;
namespace syntax = core::placeholder_syntax;

constexpr std::string_view kDefaultName = R"([\w.:-]+)";

std::string_view preset_pattern(PlaceholderPreset preset) {
  switch (preset) {
    case PlaceholderPreset::AtAt: return R"(@@([\w.:-]+)@@)";
    case PlaceholderPreset::DoubleBrace: return R"(\{\{([\w.:-]+)\}\})";
    case PlaceholderPreset::DollarBrace: return R"(\$\{([\w.:-]+)\})";
    case PlaceholderPreset::AngleAngle: return R"(<<([\w.:-]+)>>)";
  }
  std::unreachable();
}

// A backslash in front of every character that has a meaning in a pattern; every
// other byte, those of non-ASCII characters included, is copied as it is.
void append_escaped(std::string& out, std::string_view delimiter) {
  constexpr std::string_view kSpecial = "#$&()*+-.?[\\]^{|}~";
  for (char c : delimiter) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
}

struct MatchData {
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;

  pcre2_match_data* data;
};

}  // namespace

std::string placeholder_pattern_text(const core::PlaceholderSyntax& placeholder_syntax) {
  if (const auto* preset = std::get_if<syntax::Preset>(&placeholder_syntax)) {
    return std::string(preset_pattern(preset->preset));
  }
  const auto& custom = std::get<syntax::Custom>(placeholder_syntax);
  std::string pattern;
  append_escaped(pattern, custom.left);
  pattern += '(';
  pattern += custom.capture_regex ? std::string_view(*custom.capture_regex) : kDefaultName;
  pattern += ')';
  append_escaped(pattern, custom.right);
  return pattern;
}

std::expected<PlaceholderRegex, VdpError> compile_placeholder_regex(const core::PlaceholderSyntax& syntax) {
  const std::string pattern = placeholder_pattern_text(syntax);
  int error = 0;
  PCRE2_SIZE offset = 0;
  // UTF with Unicode properties makes \w and the other classes cover every script;
  // texts that are not valid UTF-8 are still searched, their bad bytes never matching.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (code == nullptr) {
    std::array<PCRE2_UCHAR, 256> text{};
    pcre2_get_error_message(error, text.data(), text.size());
    return std::unexpected(
        VdpError::regex(fmt::format("{} at offset {}", reinterpret_cast<const char*>(text.data()), offset)));
  }
  auto owned = std::make_shared<const PlaceholderRegex::Code>(code);
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // without JIT support matching is interpreted
  return PlaceholderRegex(std::move(owned));
}

std::optional<PlaceholderMatch> PlaceholderRegex::find(std::string_view text, std::size_t from) const {
  if (from > text.size()) return std::nullopt;
  MatchData match(code_->code);
  const int rc =
      pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, match.data, nullptr);
  if (rc < 1) return std::nullopt;  // no match, or an engine limit reached
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.data);
  PlaceholderMatch found{ovector[0], ovector[1], {}};
  if (ovector[2] != PCRE2_UNSET) found.name.assign(text.substr(ovector[2], ovector[3] - ovector[2]));
  return found;
}

}  // namespace folv::vdp
