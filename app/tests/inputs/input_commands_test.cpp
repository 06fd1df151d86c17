/*
 * Drives the input commands through a real Runtime and turns their callback replies into plain
 * return values, so each test reads as a direct call. The ingest tests pass in a fake or
 * instrumented ingest function to control failures, finishing order and overlap without touching
 * files. The page tests read boxes from a small generated PDF instead.
 */
#include "folvane/inputs/input_commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>

#include "inputs/inputs_fixtures.hpp"

namespace folvane {
namespace {
using folv::core::Input;
using input_fixtures::TempDir;

// A fake ingest: paths starting "bad" fail, "panic" throws; the rest succeed with
// the path as file name.
std::expected<Input, std::string> fake_ingest(const std::string& path) {
  if (path.starts_with("panic")) throw std::runtime_error("ingest blew up");
  if (path.starts_with("bad")) return std::unexpected("File not found: " + path);
  Input input;
  input.filename = path;
  return input;
}

std::vector<std::string> filenames(const std::vector<Input>& inputs) {
  std::vector<std::string> names;
  for (const Input& input : inputs) names.push_back(input.filename);
  return names;
}

// The result that `start` hands to its continuation, waited for here.
template <class T, class Start>
T await(Start start) {
  // The continuation refers to this local promise, so the function must not return before the
  // value is set; get() blocks until then. A command that never calls its continuation hangs the
  // test, and a second call would make set_value throw.
  std::promise<T> promise;
  auto result = promise.get_future();
  start([&promise](T value) { promise.set_value(std::move(value)); });
  return result.get();
}

IngestOutcome add(Runtime& runtime, const std::string& path, IngestFn ingest) {
  return await<IngestOutcome>(
      [&](Done<IngestOutcome> done) { input_add_ingest(runtime, path, ingest, std::move(done)); });
}

folv::core::InputAddBatchReply add_batch(Runtime& runtime, std::vector<std::string> paths, std::size_t max,
                                         IngestFn ingest) {
  return await<folv::core::InputAddBatchReply>([&](Done<folv::core::InputAddBatchReply> done) {
    input_add_batch_ingest(runtime, std::move(paths), max, ingest, std::move(done));
  });
}

PageReply page_size(Runtime& runtime, const std::string& path, std::uint32_t page) {
  return await<PageReply>([&](Done<PageReply> done) { input_page_size_reply(runtime, path, page, std::move(done)); });
}

PageReply page_boxes(Runtime& runtime, const std::string& path, std::uint32_t page) {
  return await<PageReply>([&](Done<PageReply> done) { input_page_boxes_reply(runtime, path, page, std::move(done)); });
}

TEST(InputAddIngest, IngestErrorsAndTaskFailures) {
  Runtime runtime;
  EXPECT_EQ(add(runtime, "good", fake_ingest).value().filename, "good");
  EXPECT_EQ(add(runtime, "bad.pdf", fake_ingest).error(), "File not found: bad.pdf");
  // An exception thrown by the ingest arrives as an error value with the command's prefix. The
  // batch command reports the same exception per path, under a different prefix.
  EXPECT_EQ(add(runtime, "panic", fake_ingest).error(), "input_add blocking task failed: ingest blew up");
}

TEST(InputAddBatchIngest, ResultsFollowThePathsWhateverOrderTheyFinishIn) {
  Runtime runtime;
  // good1 waits until good2 is done, so the batch must run at least two ingests at once; with a
  // limit of 1 this test would never end.
  std::latch good2_done(1);
  const IngestFn ingest = [&](const std::string& path) {
    if (path == "good1") good2_done.wait();  // good2 finishes first
    auto result = fake_ingest(path);
    if (path == "good2") good2_done.count_down();
    return result;
  };
  const std::vector<std::string> paths = {"bad1", "good1", "panic", "bad2", "good2"};
  const auto reply = add_batch(runtime, paths, 8, ingest);
  EXPECT_EQ(filenames(reply.added), (std::vector<std::string>{"good1", "good2"}));
  ASSERT_EQ(reply.failed.size(), 3u);
  EXPECT_EQ(reply.failed[0].path, "bad1");
  EXPECT_EQ(reply.failed[0].error, "File not found: bad1");
  EXPECT_EQ(reply.failed[1].path, "panic");
  EXPECT_EQ(reply.failed[1].error, "Join failure: ingest blew up");
  EXPECT_EQ(reply.failed[2].path, "bad2");

  // An empty batch must still call its continuation, and both lists are written as empty arrays,
  // not left out.
  EXPECT_EQ(folv::core::to_json_text(add_batch(runtime, {}, 8, ingest)), R"({"added":[],"failed":[]})");
}

TEST(InputAddBatchIngest, AtMostMaxIngestsRunAtOnce) {
  Runtime runtime;
  for (const std::size_t limit : {std::size_t{1}, std::size_t{3}}) {
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::mutex mutex;
    std::vector<std::string> started;
    const IngestFn ingest = [&](const std::string& path) {
      const int now = ++running;
      // Raises peak to now unless another thread has already stored a higher value. A failed
      // exchange reloads seen, so the comparison is repeated against the current peak.
      for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
      }
      {
        const std::lock_guard lock(mutex);
        started.push_back(path);
      }
      // The pause holds each ingest open long enough for others to overlap it, so that a broken
      // limit would show in peak.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      --running;
      return fake_ingest(path);
    };
    const std::vector<std::string> paths = {"a", "b", "c", "d", "e", "f"};
    const auto reply = add_batch(runtime, paths, limit, ingest);
    EXPECT_EQ(reply.added.size(), paths.size());
    EXPECT_LE(peak.load(), static_cast<int>(limit));
    // Only one at a time makes the start order predictable; with three, threads may reach the lock
    // in any order.
    if (limit == 1) {
      EXPECT_EQ(started, paths);
    }
  }
}

TEST(InputPageCommands, SizesAsThePageIsPlaced) {
  Runtime runtime;
  TempDir dir;
  const auto path = dir.path() / "in.pdf";
  // On page 1 the crop box is 600 by 700 and the trim box 500 by 600. UserUnit 2 doubles them to
  // 1200 by 1400 and 1000 by 1200, and the -270 turn, equal to 90, swaps width and height. So
  // media_pt is 1400 by 1200, taken from the crop box, and the trim size is 1200 by 1000.
  input_fixtures::write_bytes(
      path, input_fixtures::pdf_with_pages({"/MediaBox [0 0 612 792] /CropBox [0 0 600 700] /TrimBox [10 10 510 610] "
                                            "/Rotate -270 /UserUnit 2",
                                            "/MediaBox [0 0 612 792] /Rotate 180"}));
  EXPECT_EQ(folv::core::write_json(page_size(runtime, path.string(), 1).value()), "[1200.0,1000.0]");
  EXPECT_EQ(folv::core::write_json(page_boxes(runtime, path.string(), 1).value()),
            R"({"media_pt":[1400.0,1200.0],"trim_pt":[1200.0,1000.0]})");
  // Page 2 has neither crop nor trim box, so both sizes fall back to the media box, and a half
  // turn swaps nothing.
  EXPECT_EQ(folv::core::write_json(page_boxes(runtime, path.string(), 2).value()),
            R"({"media_pt":[612.0,792.0],"trim_pt":[612.0,792.0]})");
  // Pages count from 1: a number past the end and the number 0 are refused with different
  // messages.
  EXPECT_EQ(page_size(runtime, path.string(), 3).error(), "pdf: page 3 not found in " + path.string());
  EXPECT_EQ(page_boxes(runtime, path.string(), 0).error(),
            "Page 0 is out of range (pages are 1-based): " + path.string());
}

}  // namespace
}  // namespace folvane
