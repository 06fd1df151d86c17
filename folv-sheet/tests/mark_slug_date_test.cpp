/*
 * Checks that format_date_time expands strftime-style patterns for a local time with its UTC
 * offset, and that it gives no text at all for a pattern it cannot read.
 */
#include <gtest/gtest.h>

#include "folv/sheet/marks/date_pattern.hpp"

namespace folv::sheet {
namespace {

using namespace std::chrono;

// Tuesday 5 March 2024, 14:07:09 at UTC+01:30.
const LocalDateTime kAt{local_days(2024y / March / 5) + 14h + 7min + 9s, 90min};

TEST(SlugDate, Patterns) {
  struct Case {
    const char* pattern;
    const char* text;
  };
  // Local fields use the time as given, while %s counts from UTC: 14:07:09 less 90 minutes is
  // 12:37:09.
  const Case cases[] = {
      {"%d.%m.%Y", "05.03.2024"},
      {"%Y-%m-%d %H:%M:%S", "2024-03-05 14:07:09"},
      {"%e|%-d|%_m|%0e|%j|%C%y", " 5|5| 3|05|065|2024"},
      {"%a %A %b %h %B", "Tue Tuesday Mar Mar March"},
      {"%I %l %p %P %k", "02  2 PM pm 14"},
      {"%w %u", "2 2"},
      {"%z %:z", "+0130 +01:30"},
      {"%F %T %R", "2024-03-05 14:07:09 14:07"},
      {"%D %x %X %r", "03/05/24 03/05/24 14:07:09 02:07:09 PM"},
      {"%c", "Tue Mar  5 14:07:09 2024"},
      {"100%% at%n%t", "100% at\n\t"},
      {"%s", "1709642229"},
      {"%U %W %V %G %g", "09 10 10 2024 24"},
      {"%Z", "+01:30"},
      {"%S%.3f|%3f|%f|%S%.f", "09.000|000|000000000|09"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(format_date_time(c.pattern, kAt), c.text) << c.pattern;

  // Hour 0 reads as 12 AM, and a negative offset keeps its sign.
  const LocalDateTime midnight_west{local_days(2024y / January / 1), -5h};
  EXPECT_EQ(format_date_time("%I %p %z %j", midnight_west), "12 AM -0500 001");
  // ISO weeks across the turn of the year, and a zone without offset.
  EXPECT_EQ(format_date_time("%G-W%V-%u %U %W %Z", {local_days(2024y / December / 30), 0s}), "2025-W01-1 52 53 UTC");
  // This Friday still belongs to the last ISO week of 2020.
  EXPECT_EQ(format_date_time("%G-W%V %U %W", {local_days(2021y / January / 1), 0s}), "2020-W53 00 00");
}

// One bad or unfinished specifier rejects the whole pattern, even after plain text as in "date %".
TEST(SlugDate, RejectedPatterns) {
  for (const char* pattern : {"%Q", "date %", "%-", "%-a", "%:x", "%:", "%E", "%.3", "%.x", "%3", "%-f"}) {
    EXPECT_EQ(format_date_time(pattern, kAt), std::nullopt) << pattern;
  }
}

}  // namespace
}  // namespace folv::sheet
