// Local date and time written with strftime-style patterns, for the slug line.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace folv::sheet {

// A wall-clock time and its offset from UTC.
struct LocalDateTime {
  std::chrono::local_seconds time;
  std::chrono::seconds utc_offset{0};
};

// The current local time of the process's time zone.
LocalDateTime local_now();

// `at` written with `pattern`; none for a pattern with an unknown or unfinished
// specifier. Specifiers: %Y %C %y %m %d %e %j %H %k %I %l %M %S %w %u %s, the weeks
// %U %W %V and ISO years %G %g (numbers; the flags -, _ and 0 drop, blank- or zero-pad
// them), %a %A %b %h %B %p %P %z %:z, %Z (the offset, or UTC), the fractions of the
// second %f %Nf %.Nf %.f (N from 1 to 9), the compounds %F %D %T %R %r %c %x %X,
// and %n %t %%.
std::optional<std::string> format_date_time(std::string_view pattern, const LocalDateTime& at);

}  // namespace folv::sheet
