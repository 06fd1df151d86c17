// Reading HTTP responses in the tests' WebDriver client: framing by length, by chunks,
// or by the end of the connection, and the answers that are cut short or malformed.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/webdriver_client.hpp"

namespace folvane::testing {
namespace {

// Runs the parser on fixed bytes, without a socket. The result has two layers: an empty optional
// asks for more bytes, and a filled one holds either a response or an error text.
TEST(WebDriverHttp, ResponsesAreReadByTheirFraming) {
  struct Case {
    const char* name;
    std::string data;
    bool at_end;
    std::optional<std::string> body;  // none: more bytes are needed
    int status = 200;
  };
  // Chunk sizes are hexadecimal and may carry an extension: "A;x=y" is cut at the semicolon and
  // read as 10, the length of ", world!!!", which makes 15 characters with "hello". The two
  // unframed cases differ only in the closing of the connection, which alone tells where such a
  // body ends.
  const Case cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, "hello"},
      {"length, bytes beyond ignored", "HTTP/1.1 200 OK\r\ncontent-length:  2 \r\n\r\nhello", false, "he"},
      {"length, short", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello", false, std::nullopt},
      {"error status", "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n{}", false, "{}", 404},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nA;x=y\r\n, world!!!\r\n0\r\n\r\n",
       false, "hello, world!!!"},
      {"chunked, with trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n2\r\nok\r\n0\r\nX-T: 1\r\n\r\n",
       false, "ok"},
      {"chunked, no last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n", false,
       std::nullopt},
      {"chunked, no end of trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n", false, std::nullopt},
      {"no framing, open", "HTTP/1.0 200 OK\r\n\r\nsome", false, std::nullopt},
      {"no framing, closed", "HTTP/1.0 200 OK\r\n\r\nsome", true, "some"},
      {"headers unfinished", "HTTP/1.1 200 OK\r\nContent-Len", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = parse_http_response(c.data, c.at_end);
    ASSERT_EQ(response.has_value(), c.body.has_value());
    // Both sides are empty here, as the assertion above has shown, so there is no response to look
    // into.
    if (!response) continue;
    ASSERT_TRUE(*response) << response->error();
    EXPECT_EQ((*response)->status, c.status);
    EXPECT_EQ((*response)->body, *c.body);
  }
}

// The first three inputs are merely incomplete, and become errors because the connection is said
// to be closed; on an open one they would ask for more bytes. The others are wrong in themselves:
// a chunk announced as 2 bytes, for instance, has "ll" where its CRLF belongs.
TEST(WebDriverHttp, CutOrMalformedResponsesAreErrors) {
  const char* const cases[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello",                              // closed early
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel",                  // closed inside a chunk
      "HTTP/1.1 200 OK\r\nContent-Le",                                                  // closed in the headers
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n",  // bad chunk size
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhello\r\n0\r\n\r\n",   // chunk longer than said
      "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n",
      "HTTP/1.1 200 OK\r\nno colon\r\n\r\n",
      "SPDY 200 OK\r\n\r\n",
  };
  for (const char* data : cases) {
    SCOPED_TRACE(data);
    const auto response = parse_http_response(data, true);
    // An empty optional makes http_request read on, so once the connection has ended the parser
    // must give a definite answer.
    ASSERT_TRUE(response.has_value());
    EXPECT_FALSE(*response);
  }
}

}  // namespace
}  // namespace folvane::testing
