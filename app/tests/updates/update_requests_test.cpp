/*
 * Checks, without a server, the rules for building update requests and judging their outcome: the
 * check address, the key header, the redirect decision and the error for a status. Helpers and
 * tables turn results and errors alike into text, so that one comparison covers either.
 */
#include "folvane/updates/update_requests.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace folvane::updates {
namespace {

// server_base is left out because update_check_url takes the base as an argument.
UpdateSettings settings() {
  return {.version = "0.5.6", .app_id = "com.example.app", .channel = "stable", .arch = "windows-x64"};
}

std::string check_address(std::string_view base) {
  auto request = update_check_url(settings(), base, std::nullopt);
  return request ? request->url.href() : request.error().to_string();
}

TEST(UpdateRequests, CheckAddress) {
  const std::string query = "/api/check/com.example.app?version=0.5.6&channel=stable&arch=windows-x64";
  EXPECT_EQ(check_address("https://rel.example"), "https://rel.example" + query);
  // Trailing slashes are cut before the path is added, while a path prefix such as /v2 stays.
  EXPECT_EQ(check_address("https://rel.example///"), "https://rel.example" + query);
  EXPECT_EQ(check_address("https://rel.example/v2/"), "https://rel.example/v2" + query);
  // The message quotes the base as given, its slash included.
  EXPECT_EQ(check_address("rel.example/"),
            "update_network: invalid update server URL rel.example/: relative URL without a base");
  EXPECT_EQ(check_address(""), "update_network: invalid update server URL : relative URL without a base");
  // The key and the answer travel only over TLS.
  EXPECT_EQ(check_address("http://rel.example"),
            "update_network: invalid update server URL http://rel.example: the address must use https");

  auto odd = settings();
  // The query is form-encoded: a space becomes + and & becomes %26; a bare & would end the value
  // and start another parameter.
  odd.arch = "a b&c";
  EXPECT_EQ(update_check_url(odd, "https://r.example", std::nullopt)->url.query,
            "version=0.5.6&channel=stable&arch=a+b%26c");
}

TEST(UpdateRequests, KeyHeader) {
  // A key that is missing, or blank after trimming, adds no header at all. Trimming includes
  // U+3000, so it covers more than ASCII spaces; the tab inside a key stays, while a line break or
  // DEL is refused.
  struct Case {
    std::optional<std::string_view> key;
    std::string result;  // the header's value, "none", or the error text
  } cases[] = {
      {std::nullopt, "none"},
      {"", "none"},
      {" \t\u3000", "none"},
      {"  ab_12\tcd  ", "ab_12\tcd"},
      {"ab\ncd", "update_unauthorized: the update key is not a valid header value"},
      {"ab\x7f", "update_unauthorized: the update key is not a valid header value"},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    auto added = add_update_key_header(request, c.key);
    // The error has to be tested first, or a refused key that left no header would read as "none".
    std::string result = !added                    ? added.error().to_string()
                         : request.headers.empty() ? "none"
                                                   : request.headers[0].second;
    EXPECT_EQ(result, c.result) << c.key.value_or("(no key)");
    if (!request.headers.empty()) {
      EXPECT_EQ(request.headers[0].first, "X-Api-Key");
    }
  }
}

TEST(UpdateRequests, RedirectPolicy) {
  // The result of parse_url is dereferenced at once, so the table must hold valid URLs.
  auto urls = [](std::vector<std::string_view> texts) {
    std::vector<Url> out;
    for (auto t : texts) out.push_back(*parse_url(t));
    return out;
  };
  // :443 is the https default, so the first case keeps its origin. Four earlier addresses still
  // allow a step and five do not; with five and a foreign host the origin error wins, so the
  // origin is checked before the count. With no earlier address there is no origin to match, and
  // the step is refused.
  struct Case {
    std::vector<std::string_view> previous;
    std::string_view next;
    std::string result;
  } cases[] = {
      {{"https://r.example/a"}, "https://r.example:443/b", "follow"},
      {{"https://r.example/a"}, "http://r.example/b", "cross-origin redirects are refused"},
      {{"https://r.example/a"}, "https://r.example:8443/b", "cross-origin redirects are refused"},
      {{"https://r.example/a"}, "https://other.example/b", "cross-origin redirects are refused"},
      {{}, "https://r.example/b", "cross-origin redirects are refused"},
      {{"https://r.example/1", "https://r.example/2", "https://r.example/3", "https://r.example/4"},
       "https://r.example/5",
       "follow"},
      {{"https://r.example/1", "https://r.example/2", "https://r.example/3", "https://r.example/4",
        "https://r.example/5"},
       "https://r.example/6",
       "too many redirects"},
      {{"https://r.example/1", "https://r.example/2", "https://r.example/3", "https://r.example/4",
        "https://r.example/5"},
       "https://x.example/6",
       "cross-origin redirects are refused"},
  };
  for (const auto& c : cases) {
    auto previous = urls(c.previous);
    auto decided = update_redirect_policy(*parse_url(c.next), previous);
    EXPECT_EQ(decided ? "follow" : decided.error(), c.result) << c.next;
  }
}

TEST(UpdateRequests, StatusErrors) {
  EXPECT_EQ(update_status_error(401).to_string(), "update_unauthorized: the update server answered 401 Unauthorized");
  // 403 shares its code with 401. Further down, 304 and 599 both fall under update_server, and 599
  // has no known reason phrase, so a placeholder is shown.
  EXPECT_EQ(update_status_error(403).code(), UpdateCode::Unauthorized);
  EXPECT_EQ(update_status_error(404).to_string(), "update_not_found: the update server answered 404 Not Found");
  EXPECT_EQ(update_status_error(429).to_string(),
            "update_rate_limited: the update server answered 429 Too Many Requests");
  EXPECT_EQ(update_status_error(304).to_string(), "update_server: the update server answered 304 Not Modified");
  EXPECT_EQ(update_status_error(599).to_string(),
            "update_server: the update server answered 599 <unknown status code>");
}

}  // namespace
}  // namespace folvane::updates
