/*
 * Runs update_check against a local TLS server and compares the reply text, the requests the
 * server saw and the required-update marker in AppState. Where a scripted queue supplies the
 * answers, its order has to match the order of the requests. A required offer sets the marker, an
 * answer without a required update clears it, and a failure leaves it as it was. In the first
 * test, later steps depend on the marker left by earlier ones.
 */
#include "folvane/updates/update_check.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "commands/command_harness.hpp"
#include "folvane/updates/update_commands.hpp"
#include "update_fixtures.hpp"

namespace folvane::updates {
namespace {

using testing::json_response;
using testing::offer_json;
using testing::settings_for;
using testing::TestRequest;
using testing::TestResponse;
using testing::TlsTestServer;

// Answers the requests in turn from a list.
struct Script {
  std::mutex mutex;
  std::deque<TestResponse> responses;
  // Reads and removes the front answer under one lock. The queue must not be empty, since front()
  // on an empty deque is undefined: a test has to queue an answer for each request, a followed
  // redirect included.
  TestResponse operator()(const TestRequest&) {
    std::lock_guard lock(mutex);
    TestResponse next = std::move(responses.front());
    responses.pop_front();
    return next;
  }
};

// The prefix keeps an error apart from a successful reply, so one string comparison covers both
// outcomes.
std::string check_text(AppState& state, const UpdateSettings& settings) {
  auto reply = update_check(state, settings);
  return reply ? *reply : "rejected: " + reply.error();
}

TEST(UpdateCheck, RequestOfferAndMarker) {
  // Shared, because std::function needs a copyable callable and the mutex makes Script
  // non-copyable; the lambda copies the pointer instead.
  auto script = std::make_shared<Script>();
  script->responses = {json_response(offer_json("0.6.0", true)),
                       json_response(R"({"hasUpdate":false})"),
                       json_response(offer_json("0.7.0", true)),
                       {.status = 500},
                       json_response(offer_json("0.6.0", false))};
  TlsTestServer server([script](const TestRequest& r) { return (*script)(r); });
  folvane::testing::CommandHarness harness;
  auto settings = settings_for(server, "  ab_0123  ");

  auto offered = check_text(harness.state(), settings);
  EXPECT_EQ(offered, R"({"currentVersion":"0.5.6","latestVersion":"0.6.0","releaseNotes":"","releaseDate":null,)"
                     R"("isRequired":true,"filename":"Setup.exe","size":3,"sha256":")" +
                         std::string(64, '0') + "\"}");
  // requests() returns a copy, so operator[] changes just this copy: a missing header gives an
  // empty string and fails the comparison.
  auto request = server.requests().at(0);
  EXPECT_EQ(request.target, "/api/check/com.example.app?version=0.5.6&channel=stable&arch=linux-x64");
  EXPECT_EQ(request.headers["user-agent"], "Folvane/0.5.6");
  EXPECT_EQ(request.headers["accept"], "*/*");
  EXPECT_EQ(request.headers["x-api-key"], "ab_0123");

  // The required offer refuses exports until a check finds no required update.
  const folv::core::Json export_args = {{"id", "01J00000000000000000000000"},
                                        {"opts", {{"output_path", "/tmp/x.pdf"}, {"flavour", "Pdf17"}}},
                                        {"exportId", "01J00000000000000000000001"}};
  // No such job exists, yet the update refusal comes back, so the marker is tested before the job
  // is looked up. Once the marker is gone, the same arguments give the job error.
  EXPECT_EQ(harness.call("job_export", export_args).error(),
            "update_required: version 0.6.0 is a required update. Install it to export.");
  EXPECT_EQ(check_text(harness.state(), settings), "null");
  EXPECT_EQ(harness.state().required_update(), std::nullopt);
  EXPECT_EQ(harness.call("job_export", export_args).error(), "Job not found: 01J00000000000000000000000");

  check_text(harness.state(), settings);
  EXPECT_EQ(harness.state().required_update(), "0.7.0");
  // A failing check keeps the marker; an offer that is not required clears it.
  EXPECT_EQ(check_text(harness.state(), settings),
            "rejected: update_server: the update server answered 500 Internal Server Error");
  EXPECT_EQ(harness.state().required_update(), "0.7.0");
  check_text(harness.state(), settings);
  EXPECT_EQ(harness.state().required_update(), std::nullopt);
}

TEST(UpdateCheck, StatusesBodiesAndRedirects) {
  auto script = std::make_shared<Script>();
  // Twelve cases send thirteen requests, because the redirect to /moved takes two; the default
  // limit of 8 would stop the server too early.
  TlsTestServer server([script](const TestRequest& r) { return (*script)(r); }, 16);
  const std::string elsewhere = fmt::format("https://127.0.0.1:{}/x", server.port() + 1);
  const std::string eof =
      "update_malformed: the update response is invalid: EOF while parsing a value at line 1 column 0";
  // One check and the answers it uses up. An empty body reaches the JSON parser with status 200
  // and 204 alike, and a 302 without a Location is reported as a plain status. In the last case
  // the object takes 19 columns and a space the 20th, so the stray x is at column 21.
  struct Case {
    std::vector<TestResponse> responses;
    std::string result;
  } cases[] = {
      {{{.status = 401}}, "update_unauthorized: the update server answered 401 Unauthorized"},
      {{{.status = 403}}, "update_unauthorized: the update server answered 403 Forbidden"},
      {{{.status = 404}}, "update_not_found: the update server answered 404 Not Found"},
      {{{.status = 429}}, "update_rate_limited: the update server answered 429 Too Many Requests"},
      {{{.status = 500}}, "update_server: the update server answered 500 Internal Server Error"},
      {{{.status = 304, .content_length = false}}, "update_server: the update server answered 304 Not Modified"},
      {{{.status = 200}}, eof},
      {{{.status = 204, .content_length = false}}, eof},
      {{{.status = 302}}, "update_server: the update server answered 302 Found"},
      {{{.status = 302, .headers = {{"Location", "/moved"}}}, json_response(R"({"hasUpdate":false})")}, "null"},
      {{{.status = 307, .headers = {{"Location", elsewhere}}}},
       "update_network: error following redirect for url (" + elsewhere + ")"},
      {{json_response(R"({"hasUpdate":false} x)")},
       "update_malformed: the update response is invalid: trailing characters at line 1 column 21"},
  };
  // A new harness per case keeps a marker from leaking into the next, and the preset 9.9.9 shows
  // whether the answer kept or cleared it.
  for (auto& c : cases) {
    script->responses.assign(c.responses.begin(), c.responses.end());
    folvane::testing::CommandHarness harness;
    harness.state().set_required_update("9.9.9");
    std::string result = check_text(harness.state(), settings_for(server));
    EXPECT_EQ(result, c.result == "null" ? "null" : "rejected: " + c.result);
    EXPECT_EQ(harness.state().required_update(),
              c.result == "null" ? std::nullopt : std::optional<std::string>("9.9.9"));
  }
  // Cases 0 to 8 send one request each and case 9 sends request 9, so the followed redirect is at
  // index 10.
  EXPECT_EQ(server.requests().at(10).target, "/moved");
}

// An endless or oversized answer is refused at the cap, whether announced or streamed.
TEST(UpdateCheck, TheAnswerIsCapped) {
  auto script = std::make_shared<Script>();
  // Ten pieces of 500 bytes make 5000 against a cap of 1000, so the streamed answer passes the cap
  // with its third piece. Spaces are valid JSON whitespace: without the cap, the parser would
  // report the end of input instead.
  const std::vector<std::string> pieces(10, std::string(500, ' '));
  script->responses = {{.chunks = pieces, .content_length = false}, {.chunks = pieces}};
  TlsTestServer server([script](const TestRequest& r) { return (*script)(r); }, 2);
  folvane::testing::CommandHarness harness;
  auto settings = settings_for(server);
  settings.max_check_body = 1000;
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(check_text(harness.state(), settings),
              "rejected: update_malformed: the update response is invalid: the answer is larger than 1000 bytes");
}

TEST(UpdateCheck, RefusedBeforeSending) {
  TlsTestServer server([](const TestRequest&) { return json_response(R"({"hasUpdate":false})"); }, 2);
  folvane::testing::CommandHarness harness;
  auto settings = settings_for(server, "ab\ncd");
  EXPECT_EQ(check_text(harness.state(), settings),
            "rejected: update_unauthorized: the update key is not a valid header value");
  // The key still holds its line break, yet the error is about the address, so the address is
  // checked first.
  settings.server_base = "";
  EXPECT_EQ(check_text(harness.state(), settings),
            "rejected: update_network: invalid update server URL : relative URL without a base");
  // A server whose chain the built-in roots do not vouch for is never trusted.
  settings = settings_for(server);
  // The test server's CA is no longer among the roots, so the TLS handshake fails before the HTTP
  // request is sent.
  settings.root_certificates = built_in_update_settings().root_certificates;
  EXPECT_EQ(check_text(harness.state(), settings),
            fmt::format("rejected: update_network: error sending request for url ({}/api/check/com.example.app"
                        "?version=0.5.6&channel=stable&arch=linux-x64)",
                        server.base()));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace folvane::updates
