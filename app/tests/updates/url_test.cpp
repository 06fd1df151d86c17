/*
 * Checks how URL text is normalised, which fault a bad one is given, and when two URLs share an
 * origin. parsed() folds both results of parse_url into one text, so good and bad inputs fit in
 * one table.
 */
#include "folvane/updates/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace folvane::updates {
namespace {

std::string parsed(std::string_view text) {
  auto url = parse_url(text);
  return url ? url->href() : "error: " + url.error().text;
}

TEST(UrlParse, SerialisesOrNamesTheFault) {
  struct Case {
    std::string_view text;
    std::string_view result;
  } cases[] = {
      {"HTTPS://Example.COM:443/a/./b/../c?q=1 2#f", "https://example.com/a/c?q=1%202#f"},
      {"  https://example.com\t  ", "https://example.com/"},
      {"https://u:p@example.com:8443", "https://u:p@example.com:8443/"},
      {"https:example.com\\a\\b", "https://example.com/a/b"},
      {"https://b\xC3\xBC"
       "cher.example/",
       "https://xn--bcher-kva.example/"},
      {"https://0x7f.1/", "https://127.0.0.1/"},
      {"https://[0:0::1]:1/", "https://[::1]:1/"},
      {"https://[::ffff:1.2.3.4]/", "https://[::ffff:102:304]/"},
      {"https://a%41.example/", "https://aa.example/"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"/relative", "error: relative URL without a base"},
      {"example.com/a", "error: relative URL without a base"},
      {"https://", "error: empty host"},
      {"https://:443/", "error: empty host"},
      {"https://example.com:65536/", "error: invalid port number"},
      {"https://example.com:4a/", "error: invalid port number"},
      {"https://1.2.3.256/", "error: invalid IPv4 address"},
      {"https://[1::2::3]/", "error: invalid IPv6 address"},
      {"https://exa mple.com/", "error: invalid domain character"},
      {"https://xn--a.example/", "error: invalid international domain name"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.result) << c.text;
}

TEST(UrlParse, Origins) {
  struct Case {
    std::string_view a, b;
    bool same;
  } cases[] = {
      {"https://example.com/a", "https://EXAMPLE.com:443/b?c", true},
      {"https://example.com/", "http://example.com/", false},
      {"https://example.com/", "https://example.com:8443/", false},
      {"https://example.com/", "https://other.example/", false},
      {"https://127.0.0.1/", "https://0x7f000001/", true},
      {"file:///a", "file:///a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_origin(*parse_url(c.a), *parse_url(c.b)), c.same) << c.a << " " << c.b;
}

}  // namespace
}  // namespace folvane::updates
