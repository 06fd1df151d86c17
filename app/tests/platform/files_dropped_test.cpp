/*
 * Checks the path of dropped files from the drag to the message. `files_dropped_payload` is tested
 * alone as a function from paths to JSON text. `DropTarget` is driven through enter, over, leave
 * and drop with a recording callback as its sender; it remembers the entered paths between those
 * calls, so the tests also check that a drop or a leave clears them.
 */
#include "folvane/shell/files_dropped.hpp"

#include <gtest/gtest.h>

#include "folvane/shell/drop_target.hpp"
#include "log_capture.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using platform::DropEffect;
using platform::DropTarget;

TEST(FilesDroppedPayload, WritesEachPathAsAJsonStringInOrder) {
  // An empty list still gives a `paths` array, and a repeated path is kept. Backslashes, quotes
  // and control characters are escaped, while accented letters and emoji pass through as UTF-8.
  const struct {
    std::vector<fs::path> paths;
    std::string json;
  } cases[] = {
      {{}, R"({"paths":[]})"},
      {{"C:\\Users\\x\\report.pdf"}, R"({"paths":["C:\\Users\\x\\report.pdf"]})"},
      {{"/a/b.pdf", "/c.pdf", "/a/b.pdf"}, R"({"paths":["/a/b.pdf","/c.pdf","/a/b.pdf"]})"},
      {{"/d/Donn\u00e9es/\U0001F600.pdf"}, "{\"paths\":[\"/d/Donn\u00e9es/\U0001F600.pdf\"]}"},
      {{"/q\"t\x01\n\x1f.pdf"}, R"({"paths":["/q\"t\u0001\n\u001f.pdf"]})"},
  };
  for (const auto& c : cases) {
    const auto payload = files_dropped_payload(c.paths);
    ASSERT_TRUE(payload);
    EXPECT_EQ(*payload, c.json);
  }
}

TEST(FilesDroppedPayload, APathThatIsNotUtf8FailsTheWholePayload) {
  // The good path comes first, yet no payload with that path alone is returned.
  const std::vector<fs::path> paths = {"/ok.pdf", "/bad\xff.pdf"};
  const auto payload = files_dropped_payload(paths);
  ASSERT_FALSE(payload);
  EXPECT_EQ(payload.error().message(), "JSON error: path contains invalid UTF-8 characters");
}

// A drop target whose sending is recorded and can be made to fail.
struct RecordingTarget {
  std::vector<std::vector<fs::path>> sent;
  bool fail = false;
  // The callback holds `this`, so a `RecordingTarget` must stay where it was built. `fail` is read
  // at sending time, so a test can set it afterwards.
  DropTarget target{[this](std::vector<fs::path> paths) -> std::expected<void, ShellError> {
    if (fail) return std::unexpected(ShellError("JSON error: path contains invalid UTF-8 characters"));
    sent.push_back(std::move(paths));
    return {};
  }};
};

TEST(DropTarget, FilesThatEnterAreCopiedAndSentOnceOnTheDrop) {
  folv::core::testing::LogCapture log({"folvane_lib::drag_drop_fix"});
  RecordingTarget r;
  EXPECT_EQ(r.target.drag_enter({"/a.pdf", "/b.pdf"}), DropEffect::Copy);
  EXPECT_EQ(r.target.drag_over(), DropEffect::Copy);
  EXPECT_EQ(r.target.drop({"/a.pdf", "/b.pdf"}), DropEffect::Copy);
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0], (std::vector<fs::path>{"/a.pdf", "/b.pdf"}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"drag_drop_fix: emitted 2 dropped paths"});
  // Nothing of that drag is left for the next one.
  EXPECT_EQ(r.target.drag_over(), DropEffect::None);
}

TEST(DropTarget, ADropWithoutDataSendsThePathsNotedOnEntering) {
  RecordingTarget r;
  r.target.drag_enter({"/entered.pdf"});
  // An empty list at the drop falls back on the paths noted on entering, so the drop is still
  // accepted.
  EXPECT_EQ(r.target.drop({}), DropEffect::Copy);
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0], std::vector<fs::path>{"/entered.pdf"});
}

TEST(DropTarget, DragsWithoutFilesOrThatLeaveSendNothing) {
  RecordingTarget r;
  EXPECT_EQ(r.target.drag_enter({}), DropEffect::None);
  EXPECT_EQ(r.target.drag_over(), DropEffect::None);
  EXPECT_EQ(r.target.drop({}), DropEffect::None);

  r.target.drag_enter({"/a.pdf"});
  r.target.drag_leave();
  EXPECT_EQ(r.target.drag_over(), DropEffect::None);
  // Entering without files after a leave must not bring `/a.pdf` back for the drop that follows.
  EXPECT_EQ(r.target.drag_enter({}), DropEffect::None);
  EXPECT_EQ(r.target.drop({}), DropEffect::None);
  EXPECT_TRUE(r.sent.empty());
}

TEST(DropTarget, AFailedSendIsLoggedAndTheDropStaysAccepted) {
  folv::core::testing::LogCapture log({"folvane_lib::drag_drop_fix"});
  RecordingTarget r;
  r.fail = true;
  // No `drag_enter` came before, so the drop's own paths are enough. The effect is `Copy` although
  // sending failed; the failure shows in the log alone.
  EXPECT_EQ(r.target.drop({"/a.pdf"}), DropEffect::Copy);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"failed to emit folvane:files-dropped: JSON error: path contains "
                                                  "invalid UTF-8 characters"});
}

}  // namespace
}  // namespace folvane
