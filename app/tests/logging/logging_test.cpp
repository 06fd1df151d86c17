#include "folvane/logging/logging.hpp"

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "folvane/logging/console_sink.hpp"
#include "folvane/logging/daily_log_file.hpp"
#include "folvane/logging/log_file_writer.hpp"
#include "folvane/logging/log_filter.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using spdlog::level::level_enum;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

sys_time<microseconds> at(int y, int m, int d, int hh, int mm, int ss) {
  return sys_days{year{y} / m / d} + hours{hh} + minutes{mm} + seconds{ss};
}

TEST(LogFilter, DecidesByLongestMatchingTarget) {
  struct Case {
    std::string_view filter, target;
    level_enum level;
    bool enabled;
  };
  const Case cases[] = {
      {DEFAULT_LOG_FILTER, "folvane_lib::pipeline", level_enum::debug, true},
      {DEFAULT_LOG_FILTER, "folvane_lib", level_enum::trace, false},
      {DEFAULT_LOG_FILTER, "folv_pdf::planner", level_enum::debug, true},
      {DEFAULT_LOG_FILTER, "folv_render", level_enum::debug, true},
      {DEFAULT_LOG_FILTER, "folv_color", level_enum::debug, false},
      {DEFAULT_LOG_FILTER, "folv_color", level_enum::info, true},
      {"warn", "folvane_lib", level_enum::info, false},
      {"warn", "folvane_lib", level_enum::warn, true},
      {"info,folv=error,folv_pdf=trace", "folv_pdf::writer", level_enum::trace, true},
      {"info,folv=error,folv_pdf=trace", "folv_core", level_enum::warn, false},
      {"folvane_lib=debug", "other", level_enum::warn, false},
      {"folvane_lib=debug", "other", level_enum::err, true},
      {"off", "folvane_lib", level_enum::critical, false},
      {"INFO,folvane=Debug", "folvane_lib", level_enum::debug, true},
      {"info,folvane=debug,folvane=warn", "folvane_lib", level_enum::info, false},
  };
  for (const auto& c : cases) {
    const auto filter = LogFilter::parse(c.filter);
    ASSERT_TRUE(filter) << c.filter;
    EXPECT_EQ(filter->enabled(c.target, c.level), c.enabled) << c.filter << " / " << c.target;
  }
  EXPECT_EQ(LogFilter::parse(DEFAULT_LOG_FILTER)->most_verbose(), level_enum::debug);
}

TEST(LogFilter, RefusesAnyInvalidDirective) {
  for (std::string_view text : {"", ",", "loud", "info,folvane=loud", "info,=debug", "info,folv-pdf=debug", "a=b=c"}) {
    EXPECT_FALSE(LogFilter::parse(text)) << text;
  }
}

class LoggingTest : public ::testing::Test {
 protected:
  fs::path logs() const { return log_dir(dir_.path()); }
  LogSettings settings(std::optional<std::string> filter = std::nullopt) const {
    return {.filter = std::move(filter), .local_data_dir = dir_.path(), .now = system_clock::now()};
  }
  fs::path today_file() const {
    const year_month_day day{floor<days>(system_clock::now())};
    return logs() / fmt::format("folvane.{:04}-{:02}-{:02}.log", static_cast<int>(day.year()),
                                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  }

  testing::TempDir dir_;
};

TEST_F(LoggingTest, WritesFilteredLinesToTheDailyFileAndStandardError) {
  ::testing::internal::CaptureStderr();
  {
    auto guard = install_logging(settings());
    ASSERT_TRUE(guard) << guard.error();
    logger("folvane_lib::pipeline")->debug("export started export={}", 7);
    logger("folv_color")->debug("not shown");
    logger("folv_color")->warn("shown");
  }
  const std::string console = ::testing::internal::GetCapturedStderr();
  const std::string file = read_file(today_file());

  const std::regex line(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z DEBUG folvane_lib::pipeline: export started export=7$)");
  std::istringstream lines(file);
  std::string first;
  std::getline(lines, first);
  EXPECT_TRUE(std::regex_match(first, line)) << first;
  EXPECT_NE(file.find(" WARN folv_color: shown"), std::string::npos);
  EXPECT_EQ(file.find("not shown"), std::string::npos);
  EXPECT_EQ(file.find('\x1b'), std::string::npos) << "no colour in the file";
  EXPECT_NE(console.find("folvane_lib::pipeline: export started"), std::string::npos);
  EXPECT_NE(console.find('\x1b'), std::string::npos) << "colour on the console";
  EXPECT_EQ(console.find("not shown"), std::string::npos);
}

TEST(ConsoleSink, ColoursTheLevelNameOfEachLine) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  {
    auto sink = std::make_shared<ConsoleSink>(stream);
    sink->set_pattern("%^%l%$ %v");
    spdlog::logger log("t", sink);
    log.set_level(level_enum::trace);
    log.debug("a");
    log.warn("b");
    log.error("c");
    sink->set_pattern("%v");
    log.info("plain");
    log.flush();
  }
  std::rewind(stream);
  std::string written(256, '\0');
  written.resize(std::fread(written.data(), 1, written.size(), stream));
  std::fclose(stream);
  EXPECT_EQ(written, "\033[36mdebug\033[m a\n\033[33m\033[1mwarning\033[m b\n\033[31m\033[1merror\033[m c\nplain\n");
}

TEST_F(LoggingTest, FilterVariableReplacesTheDefaultOnlyWhenValid) {
  struct Case {
    std::optional<std::string> filter;
    bool info_logged;
  };
  const Case cases[] = {
      {"warn", false}, {"info,folvane=loud", true}, {std::string("\xff"), true}, {std::nullopt, true}};
  for (const auto& c : cases) {
    fs::remove_all(logs());
    {
      auto guard = install_logging(settings(c.filter));
      ASSERT_TRUE(guard);
      logger("folvane_lib")->info("marker");
    }
    EXPECT_EQ(read_file(today_file()).find("marker") != std::string::npos, c.info_logged) << c.filter.value_or("unset");
  }
}

// Whether `text` reaches the file within a few flush intervals.
bool reaches_file(const fs::path& file, std::string_view text) {
  for (int wait = 0; wait < 50; ++wait) {
    if (read_file(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(kLogFlushInterval / 10);
  }
  return false;
}

TEST_F(LoggingTest, LinesReachTheFileWhileLoggingRuns) {
  ::testing::internal::CaptureStderr();
  auto guard = install_logging(settings());
  ASSERT_TRUE(guard);
  logger("folvane_lib")->warn("a warning");
  EXPECT_TRUE(reaches_file(today_file(), "a warning"));
  logger("folvane_lib")->info("an info line");
  EXPECT_TRUE(reaches_file(today_file(), "an info line")) << "the timer flushes it";
  ::testing::internal::GetCapturedStderr();
}

TEST_F(LoggingTest, TwoStartsOnOneDayAppendToOneFile) {
  for (const char* text : {"first run", "second run"}) {
    auto guard = install_logging(settings());
    ASSERT_TRUE(guard);
    logger("folvane_lib")->info(text);
  }
  const std::string file = read_file(today_file());
  ASSERT_NE(file.find("first run"), std::string::npos);
  EXPECT_LT(file.find("first run"), file.find("second run"));
}

TEST_F(LoggingTest, SetUpErrorsKeepLoggingOnStandardError) {
  fs::create_directories(logs().parent_path());
  std::ofstream(logs()) << "a plain file where the folder should be";
  ::testing::internal::CaptureStderr();
  auto guard = install_logging(settings());
  logger("folvane_lib")->info("still visible");
  const std::string console = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(guard);
  EXPECT_TRUE(guard.error().starts_with("Cannot create the log directory " + logs().string() + ": ")) << guard.error();
  EXPECT_NE(console.find("still visible"), std::string::npos);

  auto no_dir = install_logging({.local_data_dir = std::nullopt});
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error(), "No local data directory is available for the log files");
}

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

// A writer of plain "%v" lines into the logs folder, whose timer never fires in a test.
std::shared_ptr<LogFileWriter> plain_writer(const fs::path& folder, system_clock::time_point now,
                                            std::size_t capacity = kLogQueueBytes,
                                            std::size_t high_water = kLogHighWaterBytes) {
  fs::create_directories(folder);
  auto file = DailyLogFile::open({.folder = folder, .prefix = "folvane", .suffix = "log"}, now);
  auto writer = std::make_shared<LogFileWriter>(
      std::move(file.value()),
      LogFileWriter::Limits{.capacity = capacity, .high_water = high_water, .interval = hours(1)});
  writer->set_pattern("%v");
  return writer;
}

void emit(spdlog::sinks::sink& sink, system_clock::time_point when, level_enum level, std::string_view text) {
  sink.log(spdlog::details::log_msg(when, {}, "folvane_lib", level, text));
}

TEST_F(LoggingTest, ARunAcrossMidnightContinuesInTheNextDaysFile) {
  auto writer = plain_writer(logs(), at(2025, 1, 31, 23, 59, 58));
  // One batch holding both days.
  emit(*writer, at(2025, 1, 31, 23, 59, 59), level_enum::info, "before");
  emit(*writer, at(2025, 2, 1, 0, 0, 0), level_enum::info, "after");
  emit(*writer, at(2025, 2, 1, 0, 0, 1), level_enum::info, "later");
  writer->close();
  EXPECT_EQ(read_file(logs() / "folvane.2025-01-31.log"), "before\n");
  EXPECT_EQ(read_file(logs() / "folvane.2025-02-01.log"), "after\nlater\n");
}

TEST_F(LoggingTest, LinesOfManyThreadsReachTheFileWholeAndInEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kLines = 5'000;
  // A small high-water mark makes many batches while the threads still emit.
  auto writer = plain_writer(logs(), system_clock::now(), kLogQueueBytes, 4 * 1024);
  {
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

  std::istringstream file(read_file(today_file()));
  const std::regex whole(R"(thread (\d) line (\d+) of text)");
  std::vector<int> next(kThreads, 0);
  for (std::string line; std::getline(file, line);) {
    std::smatch m;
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
  EXPECT_EQ(read_file(today_file()), "an info line\na warning\n");
}

TEST_F(LoggingTest, LinesPastTheCapacityAreDroppedAndLaterOnesArrive) {
  // The writer sleeps while the pending text fills: no high-water wake below the capacity.
  auto writer = plain_writer(logs(), system_clock::now(), 1'000, 1'000'000);
  for (int i = 0; i < 200; ++i) emit(*writer, system_clock::now(), level_enum::info, fmt::format("line {:03}", i));
  writer->flush();
  EXPECT_TRUE(reaches_file(today_file(), "line 000"));
  emit(*writer, system_clock::now(), level_enum::info, "later");
  writer->close();
  emit(*writer, system_clock::now(), level_enum::info, "after the close");

  std::string expected;
  for (int i = 0; i < 111; ++i) expected += fmt::format("line {:03}\n", i);  // 9 bytes a line
  EXPECT_EQ(read_file(today_file()), expected + "later\n");
}

}  // namespace
}  // namespace folvane
