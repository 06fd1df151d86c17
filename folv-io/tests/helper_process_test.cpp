#include "folv/io/helper_process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace folv::io {
namespace {

constexpr HelperLimits kLimits{.memory_bytes = std::uint64_t{256} << 20, .seconds = 1};

std::filesystem::path test_helper() { return *program_folder() / "folv_io_test_helper"; }

TEST(HelperProcess, ServesRequestsFromOneProcessUntilItEnds) {
  HelperProcess helper("the test helper", test_helper(), kLimits);
  EXPECT_EQ(helper.call("hello"), "hello");
  const pid_t first = helper.pid();
  EXPECT_EQ(helper.call(std::string(3 << 20, 'x')), std::string(3 << 20, 'x'));
  EXPECT_EQ(helper.call(""), "");
  EXPECT_EQ(helper.pid(), first);
  EXPECT_EQ(helper.call("pid"), std::to_string(first));
}

// Each way a helper can fail ends that one request with how it ended; the next request
// is served by a new helper.
TEST(HelperProcess, AFailedRequestSaysHowTheHelperEndedAndTheNextStartsAnother) {
  struct Case {
    std::string request;
    std::string error;   // how the error starts
    bool whole = false;  // the error is all of it
  };
  const Case cases[] = {
      {"abort", "the test helper ended on signal 6 (Aborted); it may hold at most 256 MiB of memory"},
      // Another process's signal says nothing of the helper's memory.
      {"killed", "the test helper ended on signal 9 (Killed)", true},
      // An abort, or an exit where a sanitizer's allocator reports the exhausted memory itself.
      {"allocate", "the test helper ended "},
      {"exit", "the test helper ended with exit code 3"},
      {"spin", "the test helper passed its limit of 1 s of processing"},
      {"sleep", "the test helper took longer than 4 s and was stopped"},
  };
  HelperProcess helper("the test helper", test_helper(), kLimits);
  for (const Case& c : cases) {
    ASSERT_EQ(helper.call("before"), "before");
    const pid_t before = helper.pid();
    const auto start = std::chrono::steady_clock::now();
    auto failed = helper.call(c.request);
    ASSERT_FALSE(failed) << c.request;
    if (c.whole) {
      EXPECT_EQ(failed.error(), c.error);
    } else {
      EXPECT_TRUE(failed.error().starts_with(c.error)) << failed.error();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6)) << c.request;
    EXPECT_EQ(helper.pid(), 0);
    EXPECT_EQ(helper.call("after"), "after") << c.request;
    EXPECT_NE(helper.pid(), before);
  }
}

TEST(HelperProcess, AHelperThatEndedWhileIdleIsReplacedForTheNextRequest) {
  HelperProcess helper("the test helper", test_helper(), kLimits);
  ASSERT_EQ(helper.call("one"), "one");
  ASSERT_EQ(::kill(helper.pid(), SIGKILL), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(helper.call("two"), "two");
}

// What the helper draws on the canvas the program reads, a large picture (which empties
// the canvas once read) and small ones after it alike.
TEST(HelperProcess, TheCanvasCarriesEachRepliesPicture) {
  HelperProcess helper("the test helper", test_helper(), kLimits);
  for (const auto& [size, byte] : {std::pair{std::size_t{4096}, 'a'}, std::pair{std::size_t{100} << 20, 'b'},
                                   std::pair{std::size_t{1000}, 'c'}, std::pair{std::size_t{8} << 20, 'd'}}) {
    bool all = false;
    auto reply =
        helper.call(fmt::format("canvas {} {}", size, byte), [&](std::string_view, std::span<const char> canvas) {
          all = canvas.size() >= size &&
                std::all_of(canvas.begin(), canvas.begin() + size, [&](char c) { return c == byte; });
        });
    EXPECT_EQ(reply, "drawn") << size;
    EXPECT_TRUE(all) << size;
  }
}

// A canvas grown for a large picture, which the program empties once read, no longer counts
// against the helper's limit: a later request may take what the limit allows.
TEST(HelperProcess, ALargeCanvasStopsCountingOnceEmptied) {
  HelperProcess helper("the test helper", test_helper(), kLimits);
  const auto read = [](std::string_view, std::span<const char>) {};
  ASSERT_EQ(helper.call(fmt::format("canvas {} x", std::size_t{160} << 20), read), "drawn");
  const pid_t drawn = helper.pid();
  EXPECT_EQ(helper.call(fmt::format("hold {}", std::size_t{160} << 20)), "held");
  EXPECT_EQ(helper.pid(), drawn);
}

// A helper that keeps more than its bound of memory after a reply is replaced for the next
// request; one that only held it while it served stays.
TEST(HelperProcess, AHelperThatGrewPastItsBoundIsReplaced) {
  HelperLimits limits = kLimits;
  limits.kept_bytes = std::uint64_t{64} << 20;
  HelperProcess helper("the test helper", test_helper(), limits);
  ASSERT_EQ(helper.call(fmt::format("hold {}", std::size_t{100} << 20)), "held");
  const pid_t first = helper.pid();
  ASSERT_EQ(helper.call(fmt::format("keep {}", std::size_t{32} << 20)), "held");
  EXPECT_EQ(helper.pid(), first);
  ASSERT_EQ(helper.call(fmt::format("keep {}", std::size_t{48} << 20)), "held");
  EXPECT_EQ(helper.pid(), 0);
  EXPECT_EQ(helper.call("after"), "after");
  EXPECT_NE(helper.pid(), first);
}

// A child forked from the process that started a helper starts its own; the parent's
// helper serves the parent on.
TEST(HelperProcess, AForkedChildStartsAHelperOfItsOwn) {
  HelperProcess helper("the test helper", test_helper(), kLimits);
  ASSERT_EQ(helper.call("parent"), "parent");
  const pid_t parents = helper.pid();
  const pid_t child = ::fork();
  if (child == 0) {
    const bool own = helper.call("child") == "child" && helper.pid() != parents && helper.pid() != 0;
    std::_Exit(own ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(helper.call("parent again"), "parent again");
  EXPECT_EQ(helper.pid(), parents);
}

TEST(HelperProcess, AMissingProgramIsAnError) {
  HelperProcess helper("the test helper", *program_folder() / "no-such-helper", kLimits);
  auto failed = helper.call("hello");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot start the test helper " + (*program_folder() / "no-such-helper").string() +
                                ": No such file or directory");
}

}  // namespace
}  // namespace folv::io
