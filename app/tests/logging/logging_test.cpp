/*
 * Checks logging from the filter down to the bytes on disk. Some tests take the parts alone:
 * filter parsing, line layout, and the console's colours and batching. Those on `LoggingTest`
 * either install the whole logging into a temporary directory and read back the day's file or
 * captured standard error, or drive a `LogFileWriter` directly with chosen times and limits. File
 * lines pass through a queue, so a test ends the guard, closes the writer or polls the file before
 * it compares contents.
 */
#include "folvane/logging/logging.hpp"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "folvane/logging/console_sink.hpp"
#include "folvane/logging/daily_log_file.hpp"
#include "folvane/logging/log_file_writer.hpp"
#include "folvane/logging/log_filter.hpp"
#include "folvane/logging/log_line.hpp"
#include "export/pipeline_fixtures.hpp"
#include "folvane/export/run_export.hpp"
#include "pdf_file.hpp"
#include "temp_dir.hpp"

namespace {

// A value that counts how often a message is formatted with it.
struct Counted {
  // Shared by the whole test program, so a test sets it to zero before it counts.
  static inline int formatted = 0;
};

}  // namespace

template <>
struct fmt::formatter<Counted> : fmt::formatter<std::string_view> {
  // Runs when an argument is rendered, not when the log call is made, so the counter shows whether
  // a refused event still paid for formatting.
  auto format(Counted, format_context& context) const {
    ++Counted::formatted;
    return fmt::formatter<std::string_view>::format("counted", context);
  }
};

namespace folvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using spdlog::level::level_enum;

using folv::pdf::testing::read_bytes;

// The result is UTC, as `sys_days` counts from the epoch with no time zone. Microseconds match the
// precision of a log line, and cases add their fractions to it.
sys_time<microseconds> at(int y, int m, int d, int hh, int mm, int ss) {
  return sys_days{year{y} / m / d} + hours{hh} + minutes{mm} + seconds{ss};
}

TEST(LogFilter, DecidesByLongestMatchingTarget) {
  struct Case {
    std::string_view filter, target;
    level_enum threshold;
  };
  // A target matches by plain prefix, with no `::` needed: `folv` covers `folv_core`. For
  // `folv_pdf::writer` both `folv=error` and `folv_pdf=trace` match, and the longer one gives
  // trace. A target that nothing matches falls to `err` when the filter has no bare level, as
  // `other` does under `folvane_lib=debug`. Letter case in level names doesn't matter, and of two
  // directives for one target the later counts.
  const Case cases[] = {
      {DEFAULT_LOG_FILTER, "folvane_lib::pipeline", level_enum::debug},
      {DEFAULT_LOG_FILTER, "folvane_lib", level_enum::debug},
      {DEFAULT_LOG_FILTER, "folv_pdf::planner", level_enum::debug},
      {DEFAULT_LOG_FILTER, "folv_render", level_enum::debug},
      {DEFAULT_LOG_FILTER, "folv_color", level_enum::info},
      {"warn", "folvane_lib", level_enum::warn},
      {"info,folv=error,folv_pdf=trace", "folv_pdf::writer", level_enum::trace},
      {"info,folv=error,folv_pdf=trace", "folv_core", level_enum::err},
      {"folvane_lib=debug", "other", level_enum::err},
      {"off", "folvane_lib", level_enum::off},
      {"INFO,folvane=Debug", "folvane_lib", level_enum::debug},
      {"info,folvane=debug,folvane=warn", "folvane_lib", level_enum::warn},
  };
  for (const auto& c : cases) {
    const auto filter = LogFilter::parse(c.filter);
    ASSERT_TRUE(filter) << c.filter;
    EXPECT_EQ(filter->threshold(c.target), c.threshold) << c.filter << " / " << c.target;
  }
}

TEST(LogFilter, RefusesAnyInvalidDirective) {
  // One bad directive refuses the whole text, even beside a good one as in `info,folvane=loud`.
  // Also refused are empty text, a lone comma, an unknown level, a missing target, a hyphen in a
  // target and a second equals sign.
  for (std::string_view text : {"", ",", "loud", "info,folvane=loud", "info,=debug", "info,folv-pdf=debug", "a=b=c"}) {
    EXPECT_FALSE(LogFilter::parse(text)) << text;
  }
}

// Gives each test a log directory of its own. `settings` without an argument leaves the filter
// unset, so the default filter applies.
class LoggingTest : public ::testing::Test {
 protected:
  fs::path logs() const { return log_dir(dir_.path()); }
  LogSettings settings(std::optional<std::string> filter = std::nullopt) const {
    return {.filter = std::move(filter), .local_data_dir = dir_.path(), .now = system_clock::now()};
  }
  fs::path today_file() const {
    // The day is cut from the system clock and so is the UTC day, which gives names such as
    // `folvane.2025-01-31.log`.
    const year_month_day day{floor<days>(system_clock::now())};
    return logs() / fmt::format("folvane.{:04}-{:02}-{:02}.log", static_cast<int>(day.year()),
                                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  }

  testing::TempDir dir_;
};

TEST_F(LoggingTest, WritesFilteredLinesToTheDailyFileAndStandardError) {
  ::testing::internal::CaptureStderr();
  {
    // The guard lives in an inner scope, so logging has ended and its lines are out before the
    // file and the captured text are read.
    auto guard = install_logging(settings());
    ASSERT_TRUE(guard) << guard.error();
    logger("folvane_lib::pipeline")->debug("export started export={}", 7);
    logger("folv_color")->debug("not shown");
    logger("folv_color")->warn("shown");
  }
  const std::string console = ::testing::internal::GetCapturedStderr();
  const std::string file = read_bytes(today_file());

  // The whole line has to match: six digits of fraction, a `Z`, the level, the target and the
  // formatted message. The pattern has no room for colour codes.
  const std::regex line(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z DEBUG folvane_lib::pipeline: export started export=7$)");
  std::istringstream lines(file);
  std::string first;
  std::getline(lines, first);
  EXPECT_TRUE(std::regex_match(first, line)) << first;
  EXPECT_NE(file.find(" WARN folv_color: shown"), std::string::npos);
  EXPECT_EQ(file.find("not shown"), std::string::npos);
  EXPECT_EQ(file.find('\x1b'), std::string::npos) << "no colour in the file";
  // The search starts at the target, because on the console colour codes surround the level name
  // before it.
  EXPECT_NE(console.find("folvane_lib::pipeline: export started"), std::string::npos);
  EXPECT_NE(console.find('\x1b'), std::string::npos) << "colour on the console";
  EXPECT_EQ(console.find("not shown"), std::string::npos);
}

// `log_msg` keeps views of the target and the text rather than copies, so both must outlive the
// message. The callers here pass string literals.
spdlog::details::log_msg message(system_clock::time_point time, level_enum level, std::string_view target,
                                 std::string_view text) {
  return spdlog::details::log_msg(time, {}, spdlog::string_view_t(target.data(), target.size()), level,
                                  spdlog::string_view_t(text.data(), text.size()));
}

TEST(LogLine, LaysOutTimeLevelTargetAndMessage) {
  struct Case {
    system_clock::time_point time;
    level_enum level;
    std::string_view expected;
  };
  // Seconds that change the day, the month and the year, and a return to an earlier
  // second, as lines of a thread interleaved with its clock can come.
  const Case cases[] = {
      {at(2025, 1, 31, 8, 15, 2) + microseconds(123456), level_enum::info,
       "2025-01-31T08:15:02.123456Z  INFO t::u: text a=1\n"},
      {at(2025, 1, 31, 8, 15, 2) + nanoseconds(999'999'999), level_enum::debug,
       "2025-01-31T08:15:02.999999Z DEBUG t::u: text a=1\n"},
      {at(2025, 1, 31, 23, 59, 59) + seconds(1), level_enum::warn,
       "2025-02-01T00:00:00.000000Z  WARN t::u: text a=1\n"},
      {at(1999, 12, 31, 23, 59, 59) + microseconds(7), level_enum::err,
       "1999-12-31T23:59:59.000007Z ERROR t::u: text a=1\n"},
      {at(2025, 1, 31, 8, 15, 2), level_enum::trace, "2025-01-31T08:15:02.000000Z TRACE t::u: text a=1\n"},
  };
  // One buffer serves all the cases, so each result must hold its own line and nothing left from
  // the one before.
  spdlog::memory_buf_t buffer;
  // In the second case 999,999,999 nanoseconds must give `.999999`: the fraction is cut, since
  // rounding would carry into second 03.
  for (const auto& c : cases) {
    const LogLine line = format_log_line(message(c.time, c.level, "t::u", "text a=1"), buffer);
    EXPECT_EQ(line.text, c.expected);
    // The time takes 27 characters and a space follows, so the level starts at 28. It is padded on
    // the left to five, which makes the range cover ` INFO` with its leading space.
    EXPECT_EQ(line.text.substr(line.level_begin, line.level_end - line.level_begin), c.expected.substr(28, 5));
  }
}

TEST_F(LoggingTest, AnEventTheFilterRefusesIsNeverFormatted) {
  ::testing::internal::CaptureStderr();
  auto guard = install_logging(settings());
  ASSERT_TRUE(guard);
  Counted::formatted = 0;
  // The default filter holds `folv_color` at info, so this debug event is refused; `folv_pdf` is
  // let through at debug, so the next one is taken.
  logger("folv_color::mapper")->debug("refused {}", Counted{});
  EXPECT_EQ(Counted::formatted, 0);
  logger("folv_pdf::writer")->debug("taken {}", Counted{});
  EXPECT_EQ(Counted::formatted, 1) << "formatted once for both outputs";
  ::testing::internal::GetCapturedStderr();
}

TEST(ConsoleSink, ColoursTheLevelNameOfEachLine) {
  // A temporary file stands in for the console, so the exact bytes can be read back.
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  {
    ConsoleSink sink(stream);
    spdlog::memory_buf_t buffer;
    const auto time = at(2025, 1, 31, 8, 15, 2);
    // Debug gets a colour alone, while warning and error get bold as well. The reset comes right
    // after the level name, which leaves the rest of the line plain.
    for (const auto& [level, text] :
         {std::pair{level_enum::debug, "a"}, {level_enum::warn, "b"}, {level_enum::err, "c"}})
      sink.write(format_log_line(message(time, level, "t", text), buffer));
    sink.flush();
  }
  // A stream open for both needs a repositioning between writing and reading.
  std::rewind(stream);
  // 512 bytes are more than the three short lines need; the string is then cut to what was read.
  std::string written(512, '\0');
  written.resize(std::fread(written.data(), 1, written.size(), stream));
  std::fclose(stream);
  EXPECT_EQ(written,
            "2025-01-31T08:15:02.000000Z \033[36mDEBUG\033[m t: a\n"
            "2025-01-31T08:15:02.000000Z \033[33m\033[1m WARN\033[m t: b\n"
            "2025-01-31T08:15:02.000000Z \033[31m\033[1mERROR\033[m t: c\n");
}

// Follows the size of the file after each write. Two lines make 94 bytes and stay below the batch
// size of 100; the third brings 141 and all three go out together. The warning adds its 51 at
// once, for 192. The next debug line waits for the flush, for 239, and with a batch size of 0 the
// last goes straight out, for 286.
TEST(ConsoleSink, ABatchGoesOutWhenFullOnAWarningOrAFlush) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  std::setvbuf(stream, nullptr, _IONBF, 0);  // what the sink writes is in the file at once
  // The temporary file has no name to ask for, so its size is read through the process's
  // descriptor links, which ties this test to Linux.
  const auto written = [&] { return fs::file_size(fs::path("/proc/self/fd") / std::to_string(::fileno(stream))); };
  ConsoleSink sink(stream);
  sink.set_batch_bytes(100);
  spdlog::memory_buf_t buffer;
  // The empty time is the epoch, which prints as wide as any present date, so the line lengths
  // stay fixed.
  const auto write = [&](level_enum level) { sink.write(format_log_line(message({}, level, "t", "x"), buffer)); };

  // Lines of 47 bytes with their colours, a warning's of 51.
  write(level_enum::debug);
  write(level_enum::info);
  EXPECT_EQ(written(), 0u);
  write(level_enum::info);
  EXPECT_EQ(written(), 141u) << "past the batch size";
  write(level_enum::warn);
  EXPECT_EQ(written(), 192u) << "a warning goes out at once";
  write(level_enum::debug);
  EXPECT_EQ(written(), 192u);
  sink.flush();
  EXPECT_EQ(written(), 239u);
  sink.set_batch_bytes(0);
  write(level_enum::debug);
  EXPECT_EQ(written(), 286u) << "unbatched";
  std::fclose(stream);
}

TEST_F(LoggingTest, FilterVariableReplacesTheDefaultOnlyWhenValid) {
  struct Case {
    std::optional<std::string> filter;
    bool info_logged;
  };
  // `warn` is valid and hides the info marker. An invalid directive, a byte that is not UTF-8 and
  // an unset filter each leave the default in force, and that lets the marker through.
  const Case cases[] = {
      {"warn", false}, {"info,folvane=loud", true}, {std::string("\xff"), true}, {std::nullopt, true}};
  for (const auto& c : cases) {
    // Runs on one day append to one file, so a marker from the case before would be found again.
    fs::remove_all(logs());
    {
      auto guard = install_logging(settings(c.filter));
      ASSERT_TRUE(guard);
      logger("folvane_lib")->info("marker");
    }
    EXPECT_EQ(read_bytes(today_file()).find("marker") != std::string::npos, c.info_logged) << c.filter.value_or("unset");
  }
}

// Whether `text` reaches the file within a few flush intervals.
bool reaches_file(const fs::path& file, std::string_view text) {
  // Fifty waits of a tenth of the interval come to five flush intervals before the search gives
  // up.
  for (int wait = 0; wait < 50; ++wait) {
    if (read_bytes(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(kLogFlushInterval / 10);
  }
  return false;
}

TEST_F(LoggingTest, LinesReachTheFileWhileLoggingRuns) {
  ::testing::internal::CaptureStderr();
  auto guard = install_logging(settings());
  ASSERT_TRUE(guard);
  // Nothing closes the logging before the two checks, so the lines must arrive while the guard is
  // still alive.
  logger("folvane_lib")->warn("a warning");
  EXPECT_TRUE(reaches_file(today_file(), "a warning"));
  logger("folvane_lib")->info("an info line");
  EXPECT_TRUE(reaches_file(today_file(), "an info line")) << "the timer flushes it";
  ::testing::internal::GetCapturedStderr();
}

// At the default filter an export logs its job, not its pages: one of 60 pages writes as
// many lines as one of 8 (pages enough for every form maker to open its reader), the
// summary among them.
TEST_F(LoggingTest, AnExportsLinesAtTheDefaultFilterDoNotGrowWithItsPages) {
  auto lines_of_export = [&](std::uint32_t pages) {
    // The second export appends to the same day's file, so the earlier content is measured and
    // later cut off, which leaves the lines of this export to count.
    const std::string before = fs::exists(today_file()) ? read_bytes(today_file()) : std::string();
    ::testing::internal::CaptureStderr();
    {
      auto guard = install_logging(settings());
      // `EXPECT` is used because this lambda returns a value, and a failing `ASSERT` can't return
      // from such a function.
      EXPECT_TRUE(guard);
      const fs::path input = testing::write_input_pdf(dir_.path() / fmt::format("in{}.pdf", pages), pages);
      const ExportRequest request{.job = testing::nup_job(input, pages, 2, 1),
                                  .output_path = dir_.path() / fmt::format("out{}.pdf", pages)};
      SilentProgress sink;
      const auto outcome = run_export(sink, folv::core::Ulid{7, pages}, request);
      EXPECT_TRUE(outcome) << outcome.error().message();
    }
    ::testing::internal::GetCapturedStderr();
    const std::string added = read_bytes(today_file()).substr(before.size());
    // Two pages share a sheet, so 8 pages give `pages=4` and 60 give `pages=30`. The space at the
    // end of the pattern stops 4 from matching 40.
    EXPECT_NE(added.find(fmt::format("PDF written pages={} ", pages / 2)), std::string::npos) << added;
    return std::count(added.begin(), added.end(), '\n');
  };
  const auto few = lines_of_export(8);
  EXPECT_EQ(lines_of_export(60), few);
}

TEST_F(LoggingTest, TwoStartsOnOneDayAppendToOneFile) {
  // The guard ends with each turn of the loop, so the second install opens a file that already
  // holds the first run's line.
  for (const char* text : {"first run", "second run"}) {
    auto guard = install_logging(settings());
    ASSERT_TRUE(guard);
    logger("folvane_lib")->info(text);
  }
  const std::string file = read_bytes(today_file());
  ASSERT_NE(file.find("first run"), std::string::npos);
  EXPECT_LT(file.find("first run"), file.find("second run"));
}

TEST_F(LoggingTest, SetUpErrorsKeepLoggingOnStandardError) {
  // Only the parent is made. A plain file then takes the log directory's own name, so creating the
  // directory must fail.
  fs::create_directories(logs().parent_path());
  std::ofstream(logs()) << "a plain file where the folder should be";
  ::testing::internal::CaptureStderr();
  auto guard = install_logging(settings());
  // The install has returned an error, yet this line must still come out on standard error.
  logger("folvane_lib")->info("still visible");
  const std::string console = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(guard);
  // The system's own reason follows the last colon, so the text is compared up to there.
  EXPECT_TRUE(guard.error().starts_with("Cannot create the log directory " + logs().string() + ": ")) << guard.error();
  EXPECT_NE(console.find("still visible"), std::string::npos);

  // With no directory at all there is no path to name, so a different error comes back.
  auto no_dir = install_logging({.local_data_dir = std::nullopt});
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error(), "No local data directory is available for the log files");
}

// Of the eight old days, 1 and 2 January go and 3 to 8 January stay, which makes seven files with
// today's. Files whose prefix or suffix differs are left alone, however old their date.
TEST_F(LoggingTest, StartUpKeepsTheSixNewestOldFilesBesideTodays) {
  fs::create_directories(logs());
  std::vector<fs::path> old;
  for (int day = 1; day <= 8; ++day) {
    old.push_back(logs() / fmt::format("folvane.2020-01-{:02}.log", day));
    std::ofstream(old.back()) << day;
  }
  for (const char* other : {"other.2020-01-01.log", "folvane.2020-01-01.txt"}) std::ofstream(logs() / other) << "keep";
  {
    auto guard = install_logging(settings());
    ASSERT_TRUE(guard);
  }
  for (int i = 0; i < 8; ++i) EXPECT_EQ(fs::exists(old[i]), i >= 2) << old[i];
  EXPECT_TRUE(fs::exists(today_file()));
  EXPECT_TRUE(fs::exists(logs() / "other.2020-01-01.log"));
  EXPECT_TRUE(fs::exists(logs() / "folvane.2020-01-01.txt"));
}

// The program's limits, with a timer that never fires in a test.
LogFileWriter::Limits test_limits() {
  return {.capacity = kLogQueueBytes,
          .high_water = kLogHighWaterBytes,
          .interval = hours(1),
          .day_bytes = kLogDayBytes,
          .day_reserve = kLogDayReserveBytes};
}

// Builds a writer without the filter, the console or the line layout, so a test controls the exact
// bytes. `now` picks the day of the first file, and `value()` throws if the file can't be opened.
std::shared_ptr<LogFileWriter> plain_writer(const fs::path& folder, system_clock::time_point now,
                                            LogFileWriter::Limits limits = test_limits()) {
  fs::create_directories(folder);
  auto file = DailyLogFile::open({.folder = folder, .prefix = "folvane", .suffix = "log"}, now);
  return std::make_shared<LogFileWriter>(std::move(file.value()), limits);
}

// Writes `text` as the whole line.
void emit(LogFileWriter& writer, system_clock::time_point when, level_enum level, std::string_view text) {
  // The line is a local string, so the writer must have taken its bytes by the time `write`
  // returns.
  const std::string line = std::string(text) + "\n";
  writer.write({.text = line, .level = level, .time = when});
}

// The day is taken from a line's own time, not from the clock at writing. The line stamped exactly
// 00:00:00 already belongs to the new day.
TEST_F(LoggingTest, ARunAcrossMidnightContinuesInTheNextDaysFile) {
  auto writer = plain_writer(logs(), at(2025, 1, 31, 23, 59, 58));
  // One batch holding both days.
  emit(*writer, at(2025, 1, 31, 23, 59, 59), level_enum::info, "before");
  emit(*writer, at(2025, 2, 1, 0, 0, 0), level_enum::info, "after");
  emit(*writer, at(2025, 2, 1, 0, 0, 1), level_enum::info, "later");
  writer->close();
  EXPECT_EQ(read_bytes(logs() / "folvane.2025-01-31.log"), "before\n");
  EXPECT_EQ(read_bytes(logs() / "folvane.2025-02-01.log"), "after\nlater\n");
}

// A day's file that can take no more (here the full device) is said on standard error
// once, with the reason; the next day's file is written again.
TEST_F(LoggingTest, AFileThatCannotBeWrittenIsSaidOnceOnStandardError) {
  fs::create_directories(logs());
  const fs::path full = logs() / "folvane.2025-01-31.log";
  // On Linux `/dev/full` opens normally but fails each write as if no space were left.
  fs::create_symlink("/dev/full", full);
  auto writer = plain_writer(logs(), at(2025, 1, 31, 12, 0, 0));
  ::testing::internal::CaptureStderr();
  emit(*writer, at(2025, 1, 31, 12, 0, 1), level_enum::info, "lost");
  // Flushing between the two lines makes them separate attempts, so the single message expected
  // below shows that the second failure is kept quiet.
  writer->flush();
  emit(*writer, at(2025, 1, 31, 12, 0, 2), level_enum::warn, "lost too");
  writer->flush();
  emit(*writer, at(2025, 2, 1, 0, 0, 0), level_enum::info, "next day");
  // Closing comes before the capture ends, so that whatever the writer has to say is in the
  // captured text.
  writer->close();
  const std::string console = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(console, fmt::format("Cannot write the log file {}: No space left on device; the log file stops until "
                                 "the next day\n",
                                 full.string()));
  EXPECT_EQ(read_bytes(logs() / "folvane.2025-02-01.log"), "next day\n");
}

TEST_F(LoggingTest, LinesOfManyThreadsReachTheFileWholeAndInEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kLines = 5'000;
  // A small high-water mark makes many batches while the threads still emit.
  auto limits = test_limits();
  limits.high_water = 4 * 1024;
  auto writer = plain_writer(logs(), system_clock::now(), limits);
  {
    // The threads are joined at the end of this scope, so the writer is closed after the last line
    // has been emitted.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLines; ++i) {
          emit(*writer, system_clock::now(), level_enum::debug, fmt::format("thread {} line {} of text", t, i));
        }
      });
    }
  }
  writer->close();

  std::istringstream file(read_bytes(today_file()));
  const std::regex whole(R"(thread (\d) line (\d+) of text)");
  // Holds the line number expected next from each thread. A lost, repeated or swapped line breaks
  // the count, while the order between threads stays free.
  std::vector<int> next(kThreads, 0);
  for (std::string line; std::getline(file, line);) {
    std::smatch m;
    // The match covers the whole line, so two lines mixed into each other are caught here.
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
    const int t = std::stoi(m[1]);
    ASSERT_EQ(std::stoi(m[2]), next[t]) << "thread " << t;
    ++next[t];
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

TEST_F(LoggingTest, AWarningReachesTheFileWithoutWaitingForTheTimer) {
  auto writer = plain_writer(logs(), system_clock::now());
  emit(*writer, system_clock::now(), level_enum::info, "an info line");
  emit(*writer, system_clock::now(), level_enum::warn, "a warning");
  EXPECT_TRUE(reaches_file(today_file(), "a warning"));
  // The warning takes the waiting info line out with it and keeps the order. The timer is an hour
  // away, so it can't be what wrote them.
  EXPECT_EQ(read_bytes(today_file()), "an info line\na warning\n");
}

TEST_F(LoggingTest, LinesPastTheCapacityAreDroppedAndLaterOnesArrive) {
  // The writer sleeps while the pending text fills: no high-water wake below the capacity.
  auto limits = test_limits();
  limits.capacity = 1'000;
  limits.high_water = 1'000'000;
  auto writer = plain_writer(logs(), system_clock::now(), limits);
  for (int i = 0; i < 200; ++i) emit(*writer, system_clock::now(), level_enum::info, fmt::format("line {:03}", i));
  writer->flush();
  EXPECT_TRUE(reaches_file(today_file(), "line 000"));
  emit(*writer, system_clock::now(), level_enum::info, "later");
  writer->close();
  // A line emitted after the close is dropped without harm, and the expected text below leaves it
  // out.
  emit(*writer, system_clock::now(), level_enum::info, "after the close");

  std::string expected;
  // 111 lines make 999 bytes; one more would make 1,008 and pass the capacity of 1,000.
  for (int i = 0; i < 111; ++i) expected += fmt::format("line {:03}\n", i);  // 9 bytes a line
  EXPECT_EQ(read_bytes(today_file()), expected + "later\n");
}

// A day of at most 1,000 bytes, the last 300 for warnings and errors: 77 info lines of
// 9 bytes fit below 700.
LogFileWriter::Limits small_day() {
  auto limits = test_limits();
  limits.day_bytes = 1'000;
  limits.day_reserve = 300;
  return limits;
}

// Builds the line the writer adds by itself, in the usual layout, with two spaces before the
// padded `WARN`. The limit is written out as 1000, so it fits writers made with `small_day`.
std::string dropped_line(std::string_view time, int dropped) {
  return fmt::format(
      "{}  WARN folvane_lib::logging: log lines dropped at the day's size limit dropped={} "
      "limit_bytes=1000\n",
      time, dropped);
}

TEST_F(LoggingTest, ADaysFileStopsAtItsBoundAndEndsWithTheCountOfDroppedLines) {
  const auto noon = at(2025, 1, 31, 12, 0, 0);
  auto writer = plain_writer(logs(), noon, small_day());
  for (int i = 0; i < 100; ++i) emit(*writer, noon + seconds(i), level_enum::info, fmt::format("line {:03}", i));
  // The 77 info lines fill 693 bytes. This error takes the file to 702, past the info bound of
  // 700, and is still written because the reserve is open to it.
  emit(*writer, noon + seconds(100), level_enum::err, "an error");
  // 23 bytes each: the first still fits below 744 (the room for the count kept).
  for (int i = 0; i < 10; ++i) {
    // The first warning brings 702 to 725 bytes; a second would reach 748, past 744, so the other
    // nine are dropped.
    emit(*writer, noon + seconds(101 + i), level_enum::warn, fmt::format("warning {:03} of a flood", i));
  }
  emit(*writer, noon + seconds(111), level_enum::debug, "the last line of the day");
  emit(*writer, at(2025, 2, 1, 0, 0, 5), level_enum::info, "the next day");
  writer->close();

  std::string day_one;
  for (int i = 0; i < 77; ++i) day_one += fmt::format("line {:03}\n", i);
  // The count covers 23 info lines, 9 warnings and the debug line, 33 in all. Its time is that of
  // the last dropped line, 111 seconds after noon.
  day_one += "an error\nwarning 000 of a flood\n" + dropped_line("2025-01-31T12:01:51.000000Z", 23 + 9 + 1);
  EXPECT_EQ(read_bytes(logs() / "folvane.2025-01-31.log"), day_one);
  EXPECT_LE(day_one.size(), 1'000u);
  EXPECT_EQ(read_bytes(logs() / "folvane.2025-02-01.log"), "the next day\n") << "a new day, a new bound";
}

TEST_F(LoggingTest, TheBoundCountsTheDaysEarlierRunsAndTheCountComesAtClose) {
  const auto noon = at(2025, 1, 31, 12, 0, 0);
  fs::create_directories(logs());
  // 690 bytes from an earlier run leave room for one line of 9 below 700, giving 699; the second
  // would reach 708 and is dropped. Had the old bytes not been counted, both would fit.
  const std::string earlier(690, 'x');
  std::ofstream(logs() / "folvane.2025-01-31.log", std::ios::binary) << earlier;
  auto writer = plain_writer(logs(), noon, small_day());
  emit(*writer, noon, level_enum::info, "line 000");
  emit(*writer, noon + seconds(1), level_enum::info, "line 001");
  writer->close();
  EXPECT_EQ(read_bytes(logs() / "folvane.2025-01-31.log"),
            earlier + "line 000\n" + dropped_line("2025-01-31T12:00:01.000000Z", 1));
}

}  // namespace
}  // namespace folvane
