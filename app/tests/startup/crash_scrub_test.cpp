#include "folvane/startup/crash_scrub.hpp"

#include <gtest/gtest.h>

namespace folvane {
namespace {

using folv::core::Json;

TEST(ScrubPaths, ReplacesAbsolutePathsInText) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"C:\\Users\\x\\report.pdf", "<path>"},
      {"failed to open C:\\Program Files\\App\\a.pdf: denied", "failed to open <path>: denied"},
      {"Error in C:\\x\\y.txt at line 5 of D:\\z", "Error in <path> at line 5 of <path>"},
      {"C:\\x\\y.txt at D:\\z", "<path>"},
      {"C:\\a b c d e\\f", "<path> b c d e\\f"},
      {"see /home/u/a.txt, then ~/b/c.", "see <path>, then <path>."},
      {"a/b and and/or and 1/2 and scheme://host/x", "a/b and and/or and 1/2 and scheme://host/x"},
      {"path:/etc/x", "path:/etc/x"},
      {"x=/etc/passwd", "x=<path>"},
      {"\\\\server\\share\\f.txt", "<path>"},
      {"abc\\\\server\\x", "abc<path>"},
      {"open \"/tmp/a.pdf\" now", "open \"<path>\" now"},
      {"//", "//"},
      {"/.", "/."},
      {"/a", "<path>"},
      {"~/", "<path>"},
      {"C:\\", "<path>"},
      {"C:", "C:"},
      {"xC:\\a", "xC:\\a"},
      {"/tmp/x...", "<path>..."},
      {"(C:\\x\\y)", "(<path>)"},
      {"C:\\a  \tb\\c", "<path>  \tb\\c"},
      {"C:\\Donn\u00e9es\\x.pdf", "<path>"},
      {"caf\u00e9/x", "caf\u00e9/x"},
      {"", ""},
      {"no paths here", "no paths here"},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub_paths(c.in), c.out) << c.in;
}

TEST(ScrubFrame, ShortensFileNamesAndDropsLocals) {
  const struct {
    const char* in;
    const char* out;
  } names[] = {
      {"C:\\Users\\me\\proj\\src\\app\\src\\main.cpp", "src\\main.cpp"},
      {"/opt/build/libs/base/src/strings.cpp", "src/strings.cpp"},
      {"D:\\proj\\lib.cpp", "lib.cpp"},
      {"main.cpp", "main.cpp"},
      {"C:\\dir\\", ""},
      {"C:\\work\\src", "src"},
      {"/x/mysrc/a.cpp", "a.cpp"},
  };
  for (const auto& c : names) {
    Json frame{{"filename", c.in}};
    scrub_frame(frame);
    EXPECT_EQ(frame["filename"], c.out) << c.in;
  }
  Json frame{{"abs_path", "/home/u/src/a.cpp"},
             {"vars", {{"record", "secret"}}},
             {"function", "run"},
             {"lineno", 7},
             {"package", "/usr/lib/libx.so"},
             {"pre_context", {"int a;", "load(\"/home/u/a.pdf\");"}}};
  scrub_frame(frame);
  EXPECT_EQ(frame, (Json{{"vars", Json::object()},
                         {"function", "run"},
                         {"lineno", 7},
                         {"package", "<path>"},
                         {"pre_context", {"int a;", "load(\"<path>\");"}}}));
}

TEST(ScrubEvent, RemovesPersonalRecordsAndScrubsEveryStringKeysIncluded) {
  Json event{
      {"server_name", "host-1"},
      {"user", {{"id", "u"}}},
      {"request", {{"url", "http://x"}}},
      {"release", "folvane@0.5.6"},
      {"message", "cannot read /home/u/jobs/a.pdf"},
      {"exception",
       {{"values",
         {{{"type", "std::runtime_error"},
           {"value", "open C:\\Users\\u\\a.pdf failed"},
           {"stacktrace", {{"frames", {{{"filename", "/home/u/proj/src/x.cpp"}, {"abs_path", "/home/u/x"}}}}}}}}}}},
      {"breadcrumbs",
       {{"values", {{{"category", "io"}, {"data", {{"list", {{{"nested", {"at /srv/data/r.csv"}}}}}}}}}}}},
      {"extra", {{"/home/u/key.txt", 1}}},
      {"contexts", {{"app", {{"cwd", "/home/u/work"}}}}},
      {"tags", {{"file", "~/a.pdf"}}},
  };
  const Json scrubbed = scrub_event(event);
  EXPECT_FALSE(scrubbed.contains("server_name") || scrubbed.contains("user") || scrubbed.contains("request"));
  EXPECT_EQ(scrubbed["release"], "folvane@0.5.6");
  EXPECT_EQ(scrubbed["message"], "cannot read <path>");
  const Json& exception = scrubbed["exception"]["values"][0];
  EXPECT_EQ(exception["type"], "std::runtime_error");
  EXPECT_EQ(exception["value"], "open <path> failed");
  EXPECT_EQ(exception["stacktrace"]["frames"][0], (Json{{"filename", "src/x.cpp"}}));
  EXPECT_EQ(scrubbed["breadcrumbs"]["values"][0]["data"]["list"][0]["nested"][0], "at <path>");
  EXPECT_EQ(scrubbed["extra"], (Json{{"<path>", 1}}));
  EXPECT_EQ(scrubbed["contexts"]["app"]["cwd"], "<path>");
  EXPECT_EQ(scrubbed["tags"]["file"], "<path>");
}

TEST(ScrubSecrets, ReplacesAddressesQueryCredentialsAndBearerTokens) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"mail ann.lee+jobs@print-shop.example.com now", "mail <email> now"},
      {"<ann@example.org>", "<<email>>"},
      {"user@localhost and a@b. and @x.com folvane@0.5.6", "user@localhost and a@b. and @x.com folvane@0.5.6"},
      {"GET https://h.example/api?token=abc123&page=2", "GET https://h.example/api?token=<redacted>&page=2"},
      {"?key=K3Y#frag ?api_key=x&access-token=y;z",
       "?key=<redacted>#frag ?api_key=<redacted>&access-token=<redacted>;z"},
      {"Token=\"s3 cr3t\" monkey=3 keys=4 key=", "Token=\"<redacted>\" monkey=3 keys=4 key="},
      {"Authorization: Bearer eyJhbGci.eyJzdWIi.c2ln== sent", "Authorization: Bearer <redacted> sent"},
      {"bearer  t/k+n end; Bearer", "bearer <redacted> end; Bearer"},
      {"nobearer x", "nobearer x"},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub_secrets(c.in), c.out) << c.in;
}

TEST(ScrubEvent, SendsNoCredentialInAnyString) {
  const Json scrubbed = scrub_event(Json{{"message", "upload for ann@example.com failed"},
                                         {"extra", {{"url", "https://u.example/f?token=t0k&x=1"}}},
                                         {"tags", {{"header", "Bearer abc"}}}});
  EXPECT_EQ(scrubbed["message"], "upload for <email> failed");
  EXPECT_EQ(scrubbed["extra"]["url"], "https://u.example/f?token=<redacted>&x=1");
  EXPECT_EQ(scrubbed["tags"]["header"], "Bearer <redacted>");
}

TEST(ScrubUserNames, ReplacesWholeWordsOnly) {
  const std::vector<std::string> names = {"ann"};
  EXPECT_EQ(scrub_user_names("ann: job of ann failed", names), "<user>: job of <user> failed");
  EXPECT_EQ(scrub_user_names("annual planner_ann banner", names), "annual planner_ann banner");
}

}  // namespace
}  // namespace folvane
