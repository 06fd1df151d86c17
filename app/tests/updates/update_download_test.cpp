/*
 * Exercises download_update against a local TLS server, and ProgressThrottle with a clock the test
 * sets by hand. A download is written to a .part file, held against the offer's size and digest,
 * and then takes the installer's place in the folder. The tests vary what the server sends while
 * info_for describes what was promised, and check the returned path or error, the files on disk
 * and the progress reports.
 */
#include "folvane/updates/update_download.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "commands/command_harness.hpp"
#include "pdf_file.hpp"
#include "temp_dir.hpp"
#include "update_fixtures.hpp"

namespace folvane::updates {
namespace {

namespace fs = std::filesystem;
using testing::settings_for;
using testing::sha256_of;
using testing::TestRequest;
using testing::TestResponse;
using testing::TlsTestServer;

using folv::pdf::testing::read_bytes;

// Size and digest come from content, so a test creates a mismatch by letting the server send
// something else or by passing its own digest. An empty sha256 means that the digest is computed.
UpdateInfo info_for(const TlsTestServer& server, std::string_view content, std::string sha256 = "") {
  return {.latest_version = "0.6.0",
          .filename = "Setup-0.6.0.exe",
          .size = content.size(),
          .sha256 = sha256.empty() ? sha256_of(content) : std::move(sha256),
          .download_url = server.base() + "/files/Setup-0.6.0.exe"};
}

struct Downloads : ::testing::Test {
  folvane::testing::TempDir temp;
  // The paths are built from temp, so temp has to be declared before them. The fixture does not
  // create the folder; a test that needs older files in it makes it first.
  fs::path folder = temp.path() / "cache" / "updates";
  fs::path installer = folder / "Setup-0.6.0.exe";
  fs::path partial = folder / "Setup-0.6.0.exe.part";
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;

  // An empty base stands for the server's own address; another base makes the download address
  // foreign to the service.
  std::expected<fs::path, UpdateError> download(const TlsTestServer& server, const UpdateInfo& info,
                                                std::optional<std::string_view> key = std::nullopt,
                                                std::string base = "") {
    return download_update(info, folder, base.empty() ? server.base() : base, key, settings_for(server),
                           [&](std::uint64_t d, std::uint64_t t) { reports.emplace_back(d, t); });
  }
};

TEST_F(Downloads, VerifiedFileReplacesTheOlderOne) {
  const std::string content = "new installer bytes";
  TlsTestServer server([&](const TestRequest&) {
    return TestResponse{.chunks = {content.substr(0, 5), content.substr(5)}, .content_length = false};
  });
  fs::create_directories(folder);
  std::ofstream(installer) << "old installer";
  std::ofstream(partial) << std::string(100, 'x');  // a longer leftover of an earlier attempt

  auto info = info_for(server, content);
  // Upper-case hex must match too. The cast to unsigned char is needed because toupper is
  // undefined for negative values other than EOF.
  for (auto& c : info.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto path = download(server, info, "key");
  ASSERT_TRUE(path) << path.error().to_string();
  EXPECT_EQ(*path, installer);
  // With 19 new bytes over a 100-byte leftover, a partial file that was not truncated would show
  // here.
  EXPECT_EQ(read_bytes(installer), content);
  EXPECT_FALSE(fs::exists(partial));
  // Without an announced length the total is the offer's size.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{5, content.size()},
                                                                   {content.size(), content.size()}};
  EXPECT_EQ(reports, expected);
  // The download address has the server base's origin: the key goes with it.
  EXPECT_EQ(server.requests().at(0).headers["x-api-key"], "key");
  EXPECT_EQ(server.requests().at(0).target, "/files/Setup-0.6.0.exe");
}

TEST_F(Downloads, FailuresLeaveNoPartialFileAndKeepTheOlderInstaller) {
  const std::string content = "0123456789";
  std::vector<TestResponse> responses = {
      {.chunks = {content}},
      {.chunks = {content, "+more"}, .content_length = false},
      {.chunks = {content.substr(0, 4)}},
      {.status = 404},
      {.status = 403},
  };
  std::size_t next = 0;
  TlsTestServer server([&](const TestRequest&) { return responses.at(next++); });
  fs::create_directories(folder);
  std::ofstream(installer) << "old installer";
  const std::string wrong(64, 'a');
  // A braced list is evaluated from left to right, so results[i] belongs to responses[i].
  std::string results[] = {
      download(server, info_for(server, content, wrong)).error().to_string(),
      download(server, info_for(server, content)).error().to_string(),
      download(server, info_for(server, content)).error().to_string(),
      download(server, info_for(server, content)).error().to_string(),
      download(server, info_for(server, content)).error().to_string(),
  };
  EXPECT_EQ(results[0],
            "update_checksum: SHA-256 mismatch for Setup-0.6.0.exe: expected " + wrong + ", got " + sha256_of(content));
  // The download stops at the announced size and must reach it before the digest counts.
  EXPECT_EQ(results[1], "update_checksum: Setup-0.6.0.exe is larger than the announced 10 bytes");
  // The answer ends after four bytes without a transfer error; the offer's size of 10 reveals that
  // some are missing.
  EXPECT_EQ(results[2], "update_checksum: Setup-0.6.0.exe has 4 bytes, expected 10");
  EXPECT_EQ(results[3], "update_not_found: the update server answered 404 Not Found");
  EXPECT_EQ(results[4], "update_unauthorized: the update server answered 403 Forbidden");
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_EQ(read_bytes(installer), "old installer");
}

TEST_F(Downloads, KeyOnlyForTheServiceOriginAndChecksBeforeAnything) {
  const std::string content = "abc";
  TlsTestServer server([&](const TestRequest&) { return TestResponse{.chunks = {content}}; });
  // Differs from the server in the port alone, which is enough to make another origin, so the key
  // is not sent.
  const std::string other_base = fmt::format("https://127.0.0.1:{}", server.port() + 1);
  ASSERT_TRUE(download(server, info_for(server, content), "key", other_base));
  ASSERT_TRUE(download(server, info_for(server, content), std::nullopt));
  EXPECT_EQ(server.requests().size(), 2u);
  for (const auto& request : server.requests()) EXPECT_EQ(request.headers.count("x-api-key"), 0u);

  auto unsafe = info_for(server, content);
  unsafe.filename = "../Setup.exe";
  // The downloads above created the folder; with it gone, its absence afterwards shows that the
  // name is refused before the folder is made.
  fs::remove_all(folder);
  EXPECT_EQ(download(server, unsafe).error().to_string(),
            "update_malformed: unsafe installer file name \"../Setup.exe\"");
  EXPECT_FALSE(fs::exists(folder));
  auto plain = info_for(server, content);
  plain.download_url = "http://127.0.0.1/Setup.exe";
  EXPECT_EQ(download(server, plain).error().to_string(),
            "update_malformed: the update response is invalid: download.url must use https, got http");
  EXPECT_EQ(download(server, info_for(server, content), std::nullopt, "127.0.0.1").error().to_string(),
            "update_network: invalid update server URL 127.0.0.1: relative URL without a base");
  // Still the two requests from above: the bad name, the http address and the base without a
  // scheme are refused before anything is sent.
  EXPECT_EQ(server.requests().size(), 2u);
}

// A byte now and then keeps the read timeout from firing; the whole download has a limit.
TEST_F(Downloads, ATricklingDownloadEndsAtItsTotalTimeLimit) {
  // Twenty bytes with 19 pauses of 100 ms take about 1.9 seconds, well past the 300 ms limit set
  // below. The offer describes the same 20 bytes, so neither size nor digest can be the cause of
  // the failure.
  const std::vector<std::string> bytes(20, "x");
  TlsTestServer server([&](const TestRequest&) {
    return TestResponse{.chunks = bytes, .pause = std::chrono::milliseconds(100)};
  });
  auto settings = settings_for(server);
  settings.download_timeout = std::chrono::milliseconds(300);
  const auto info = info_for(server, std::string(20, 'x'));
  // Called directly because the helper would use settings without the short limit.
  const auto failed = download_update(info, folder, server.base(), std::nullopt, settings, [](auto, auto) {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(),
            "update_network: request or response body error for url (" + info.download_url + ")");
  EXPECT_FALSE(fs::exists(partial));
}

TEST(ProgressThrottle, FirstChunkThenEveryIntervalAndAtTheTotal) {
  auto events = std::make_shared<folvane::testing::RecordingEmitter>();
  ProgressThrottle::Clock::time_point now{};
  ProgressThrottle throttle(events, [&] { return now; });
  // 1 goes out as the first; 2 and 3 come 50 and 99 ms after it and are dropped; 4 comes at 100 ms
  // and goes out. 10 comes 1 ms later but reaches the total, and 11 and 12 lie beyond it, so they
  // are sent as well. The last step is sent with a total of 0, even with the clock set back to 50
  // ms.
  struct Step {
    int at_ms;
    std::uint64_t downloaded, total;
  } steps[] = {{0, 1, 10},    {50, 2, 10},   {99, 3, 10},   {100, 4, 10},
               {101, 10, 10}, {102, 11, 10}, {103, 12, 10}, {50, 13, 0}};
  for (const auto& s : steps) {
    now = ProgressThrottle::Clock::time_point(std::chrono::milliseconds(s.at_ms));
    throttle(s.downloaded, s.total);
  }
  std::vector<std::string> sent;
  for (const auto& e : events->events()) {
    EXPECT_EQ(e.name, "update_progress");
    sent.push_back(e.payload_text);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{R"({"downloaded":1,"total":10})", R"({"downloaded":4,"total":10})",
                                            R"({"downloaded":10,"total":10})", R"({"downloaded":11,"total":10})",
                                            R"({"downloaded":12,"total":10})", R"({"downloaded":13,"total":0})"}));
}

}  // namespace
}  // namespace folvane::updates
