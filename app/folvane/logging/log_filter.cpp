/*
 * Turns a comma-separated filter text into target prefixes with levels plus one fallback level,
 * and looks targets up in the result. Parsing is all or nothing: one bad directive rejects the
 * whole text. The lookup takes the first prefix that fits, so it depends on the order parsing
 * leaves the list in.
 */
#include "folvane/logging/log_filter.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace folvane {
namespace {

using spdlog::level::level_enum;

std::optional<level_enum> parse_level(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, level_enum>, 6> kLevels{{
      {"off", level_enum::off},
      {"error", level_enum::err},
      {"warn", level_enum::warn},
      {"info", level_enum::info},
      {"debug", level_enum::debug},
      {"trace", level_enum::trace},
  }};
  for (const auto& [name, level] : kLevels) {
    // Only the input is lower-cased, so the names in the table must stay lower case.
    if (std::ranges::equal(name, text,
                           [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
      return level;
    }
  }
  return std::nullopt;
}

bool valid_target(std::string_view target) {
  return !target.empty() && std::ranges::all_of(target, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':';
  });
}

}  // namespace

std::optional<LogFilter> LogFilter::parse(std::string_view text) {
  LogFilter filter;
  bool any = false;
  // An end at text.size() sets start one past it, which ends the loop. Empty pieces are skipped,
  // so "info,,warn," holds two directives, and the later bare level, warn, is the one kept.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view directive = text.substr(start, end - start);
    start = end + 1;
    if (directive.empty()) continue;
    any = true;
    const std::size_t eq = directive.find('=');
    if (eq == std::string_view::npos) {
      const auto level = parse_level(directive);
      if (!level) return std::nullopt;
      filter.fallback_ = *level;
      continue;
    }
    const std::string_view target = directive.substr(0, eq);
    const auto level = parse_level(directive.substr(eq + 1));
    if (!valid_target(target) || !level) return std::nullopt;
    filter.directives_.push_back({std::string(target), *level});
  }
  if (!any) return std::nullopt;
  // Stable: of two directives for one target, the later one wins by coming first.
  std::ranges::reverse(filter.directives_);
  std::ranges::stable_sort(filter.directives_, std::ranges::greater{},
                           [](const Directive& d) { return d.target.size(); });
  return filter;
}

level_enum LogFilter::threshold(std::string_view target) const {
  for (const auto& directive : directives_) {
    // A plain text prefix, not a whole module name: "folvane" also takes in
    // "folvane_lib::commands".
    if (target.starts_with(directive.target)) return directive.level;
  }
  return fallback_;
}

}  // namespace folvane
