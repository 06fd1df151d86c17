// Which log events pass, by target and level: "info,folvane=debug,folv_pdf=debug".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>

namespace folvane {

class LogFilter {
 public:
  // Comma-separated directives, each a bare level (for every target no other directive
  // matches) or "target=level". Levels: off, error, warn, info, debug, trace, in any
  // letter case. None when any directive is invalid or there is none. Without a bare
  // level, unmatched targets log errors only.
  static std::optional<LogFilter> parse(std::string_view text);

  // The least level `target` logs at (off: none): the directive with the longest target
  // that `target` begins with decides.
  spdlog::level::level_enum threshold(std::string_view target) const;

 private:
  struct Directive {
    std::string target;
    spdlog::level::level_enum level;
  };

  spdlog::level::level_enum fallback_ = spdlog::level::err;
  std::vector<Directive> directives_;  // longest target first
};

}  // namespace folvane
