/*
 * Pins down how the text of an update reply becomes an offer, a refusal or nothing, and how
 * version texts are parsed and ordered. Whole replies pass through outcome(), which reads the JSON
 * first and judges the offer second, so an unreadable reply never reaches the second step.
 * Installer names, digests and versions are then tested directly on further inputs. Expected
 * errors are exact texts, so rewording a message breaks rows here.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "folv/core/record.hpp"
#include "folvane/updates/update_offer.hpp"
#include "folvane/updates/wire.hpp"

namespace folvane::updates {
namespace {

// Sixty-four hex digits, the written length of a SHA-256 digest. download() takes it as a view,
// which stays valid because this string outlives the tests.
const std::string kDigest(64, 'a');

std::string download(std::string_view filename = "Setup-1.0.exe", std::string_view url = "https://dl.example/s.exe",
                     std::string_view sha256 = kDigest) {
  // Arguments go in unescaped, so a quote or backslash in one would break the JSON.
  return fmt::format(R"({{"url":"{}","filename":"{}","size":10,"sha256":"{}"}})", url, filename, sha256);
}
std::string answer(std::string_view version, std::string_view dl) {
  // dl is inserted as raw JSON, which lets a row pass a download object with a bad size. With
  // version 1.0.0, 84 characters come before it and 37 more before the size value in those rows,
  // so `-1` ends at column 123, as the expected error says; changing this template shifts those
  // columns.
  return fmt::format(R"({{"hasUpdate":true,"latestVersion":{{"version":"{}","isRequired":false}},"download":{}}})",
                     version, dl);
}

// Reads the body and applies the checks against a running 0.5.6; "none", the reply's
// JSON, or the command's error text.
std::string outcome(std::string_view body) {
  auto read = read_update_answer(body);
  if (!read) return read.error().to_string();
  auto offer = offered_update(std::move(*read), *parse_semver("0.5.6"), "0.5.6", ".exe");
  // The outer result holds a refusal; the inner one is empty when there is nothing to offer, as
  // with version 0.5.6 against the running 0.5.6.
  if (!offer) return offer.error().to_string();
  return *offer ? folv::core::to_json_text(**offer) : "none";
}

// Shape is checked even when no update is announced: with hasUpdate false, a download lacking its
// url is an error, while one with url `x` and digest `z` gives "none" because its values are not
// judged.
TEST(UpdateAnswer, ReadingAndChecks) {
  const std::string bad = "update_malformed: the update response is invalid: ";
  // Owning strings, because many rows are concatenations whose temporaries would be gone before
  // the loop reads a view of them.
  struct Case {
    std::string body;
    std::string result;
  } cases[] = {
      {"", bad + "EOF while parsing a value at line 1 column 0"},
      {R"({"hasUpdate":false} {})", bad + "trailing characters at line 1 column 21"},
      {R"({"hasUpdate":false})", "none"},
      {R"({"hasUpdate":false,"latestVersion":null,"download":{"url":"x","filename":"a.exe","size":1,"sha256":"z"}})",
       "none"},
      {R"({"hasUpdate":false,"download":{"filename":"a.exe","size":1,"sha256":"z"}})",
       bad + "missing field `url` at line 1 column 72"},
      {R"({"HasUpdate":true})", bad + "missing field `hasUpdate` at line 1 column 18"},
      {R"({"hasUpdate":true})", bad + "latestVersion is missing"},
      {R"({"hasUpdate":true,"latestVersion":{"version":"1.0.0","isRequired":true}})", bad + "download is missing"},
      {R"({"hasUpdate":true,"download":{"url":"a","url":"b"}})", bad + "duplicate field `url` at line 1 column 45"},
      {R"({"hasUpdate":"yes"})", bad + "invalid type: string \"yes\", expected a boolean at line 1 column 18"},
      {R"([true])", bad + "invalid length 1, expected struct WireCheck with 3 elements at line 1 column 6"},
      // The array form reads like the object form, unknown keys are skipped at every level.
      {R"([true,["1.0.0",null,null,true],[")"
       "https://dl.example/s.exe"
       R"(","Setup.exe",0,")" +
           kDigest + R"("]])",
       R"({"currentVersion":"0.5.6","latestVersion":"1.0.0","releaseNotes":"","releaseDate":null,)"
       R"("isRequired":true,"filename":"Setup.exe","size":0,"sha256":")" +
           kDigest + "\"}"},
      {R"({"x":{"y":[1]},"hasUpdate":true,"latestVersion":{"version":"0.6.0","releaseNotes":"n","releaseDate":"d",)"
       R"("isRequired":false,"z":1},"download":{"url":"HTTPS://dl.example/a","filename":"a.exe","size":7,"sha256":")" +
           std::string(64, 'F') + R"("}})",
       R"({"currentVersion":"0.5.6","latestVersion":"0.6.0","releaseNotes":"n","releaseDate":"d",)"
       R"("isRequired":false,"filename":"a.exe","size":7,"sha256":")" +
           std::string(64, 'F') + "\"}"},
      {answer("1.0.0", R"({"url":"u","filename":"a.exe","size":-1,"sha256":"s"})"),
       bad + "invalid value: integer `-1`, expected u64 at line 1 column 123"},
      {answer("1.0.0", R"({"url":"u","filename":"a.exe","size":1e3,"sha256":"s"})"),
       bad + "invalid type: floating point `1000.0`, expected u64 at line 1 column 124"},
      {answer("1.0.0", R"({"url":"u","filename":"a.exe","size":18446744073709551616,"sha256":"s"})"),
       bad + "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 141"},
      // An offer that is not newer is no offer, whatever else it holds.
      {answer("0.5.6", download("bad name")), "none"},
      {answer("0.5.6-rc.1", download()), "none"},
      {answer("v1.0.0", download()),
       bad + "version \"v1.0.0\": unexpected character 'v' while parsing major version number"},
      {answer("1.0.0", download("a b.exe")), "update_malformed: unsafe installer file name \"a b.exe\""},
      {answer("1.0.0", download("a.exe", "http://dl.example/a")), bad + "download.url must use https, got http"},
      {answer("1.0.0", download("a.exe", "/a.exe")), bad + "download.url \"/a.exe\": relative URL without a base"},
      {answer("1.0.0", download("a.exe", "https://dl.example/a", std::string(63, 'a'))),
       bad + "download.sha256 is not a SHA-256 hex digest"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.body), c.result) << c.body;
}

TEST(UpdateAnswer, InstallerFileNames) {
  for (const char* name : {"a.exe", "a..b.exe", "Folvane_0.6.0-x64.exe"})
    EXPECT_TRUE(check_installer_file_name(name, ".exe")) << name;
  // The ending is matched by case and needs a name before it. Either slash, a colon, a space or a
  // non-ASCII byte refuses the name, while inner double dots pass above.
  for (const char* name : {".exe", "Setup.EXE", "a b.exe", "a/b.exe", "a\\b.exe", "c:a.exe", "\xC3\xA4.exe", "a.ex"})
    EXPECT_FALSE(check_installer_file_name(name, ".exe")) << name;
}

TEST(UpdateAnswer, Sha256Digests) {
  EXPECT_TRUE(check_sha256_digest(std::string(64, 'A')));
  EXPECT_TRUE(check_sha256_digest(std::string(32, '0') + std::string(32, 'f')));
  // The lengths on both sides of 64, then the right length with `g`, the first letter past the hex
  // digits.
  for (const auto& digest : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g"})
    EXPECT_FALSE(check_sha256_digest(digest)) << digest;
}

TEST(UpdateVersion, FaultMessages) {
  struct Case {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"", "empty text, expected a semantic version"},
      {"1.2", "unexpected end of input while parsing minor version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"1.x.3", "unexpected character 'x' while parsing minor version number"},
      {"1.2-3", "unexpected character '-' after minor version number"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3+a_b", "unexpected character '_' after build metadata"},
      {"18446744073709551616.0.0", "value of major version number exceeds the largest 64-bit number"},
  };
  for (const auto& c : cases) {
    auto v = parse_semver(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().message(), c.message) << c.text;
  }
  // Leading zeros are refused only in purely numeric pre-release parts: `0a` and the build part
  // `001` pass, `01` above does not. The last text is 2^64 - 1, the largest number that fits; one
  // more is refused above.
  for (const char* ok : {"1.2.0-beta.1", "1.2.0+5", "1.0.0-0a.1+001", "18446744073709551615.0.0"})
    EXPECT_TRUE(parse_semver(ok)) << ok;
}

// Build metadata counts in this order, unlike in the precedence rules of Semantic Versioning:
// 0.5.6 < 0.5.6+1 < 0.5.6+01 < 0.5.6+a. A pre-release sorts below its release, and a numeric part
// below a textual one.
TEST(UpdateVersion, Order) {
  // Each version is greater than the one before it.
  const std::vector<std::string_view> ascending = {
      "0.4.9",   "0.5.5",    "0.5.6-1", "0.5.6-rc",  "0.5.6-rc.1", "0.5.6-rc.1.a", "0.5.6",
      "0.5.6+1", "0.5.6+01", "0.5.6+a", "0.5.6+a.1", "0.5.7-rc.1", "0.6.0",        "1.0.0",
  };
  // Only neighbours are compared, in both directions, so a new version must be inserted at its
  // sorted place.
  for (std::size_t i = 1; i < ascending.size(); ++i) {
    auto lo = *parse_semver(ascending[i - 1]);
    auto hi = *parse_semver(ascending[i]);
    EXPECT_TRUE(compare_versions(lo, hi) < 0) << ascending[i - 1] << " < " << ascending[i];
    EXPECT_TRUE(compare_versions(hi, lo) > 0) << ascending[i] << " > " << ascending[i - 1];
  }
  EXPECT_TRUE(compare_versions(*parse_semver("1.0.0+a.b"), *parse_semver("1.0.0+a.b")) == 0);
}

}  // namespace
}  // namespace folvane::updates
