/*
 * Checks that renders take turns behind one lock and that failures become the right reply texts.
 * Stub renderers wrapped in a RendererState stand in for PDFium where the locking is tested, and
 * the last test goes through the process renderer with real files. Calls that might block run on
 * another thread, so the test can wait for them with a time limit.
 */
#include "folv/render/render_access.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace folv::render {
namespace {

using namespace std::chrono_literals;

// Counts how many calls are inside render_page at once.
class CountingRenderer final : public Renderer {
 public:
  // Records the highest number of callers seen inside at once. The count goes up on entry and down
  // before returning, so two overlapping calls would see 2.
  std::expected<RgbaImage, RenderError> render_page(const std::filesystem::path&, std::uint32_t,
                                                    std::uint32_t) override {
    int now = ++inside_;
    int seen = most_;
    // Raises most_ to now unless another thread has already stored as much. A failed exchange
    // reloads seen, so the condition is tested again with the current value.
    while (now > seen && !most_.compare_exchange_weak(seen, now)) {
    }
    // Keeps the call inside long enough for other threads to arrive, as otherwise overlaps could
    // go unnoticed.
    std::this_thread::sleep_for(200us);
    --inside_;
    ++calls_;
    return RgbaImage{1, 1, {255, 255, 255, 255}};
  }

  int most() const { return most_; }
  int calls() const { return calls_; }

 private:
  std::atomic<int> inside_{0}, most_{0}, calls_{0};
};

// Throws on its first call, renders afterwards.
class ThrowingOnceRenderer final : public Renderer {
 public:
  std::expected<RgbaImage, RenderError> render_page(const std::filesystem::path&, std::uint32_t,
                                                    std::uint32_t) override {
    if (!thrown_) {
      // Set before the throw, so the next call takes the other branch.
      thrown_ = true;
      throw std::runtime_error("boom");
    }
    return RgbaImage{1, 1, {0, 0, 0, 255}};
  }

 private:
  bool thrown_ = false;
};

TEST(RenderAccess, ConcurrentRendersNeverOverlap) {
  auto counting = std::make_unique<CountingRenderer>();
  // Taken before the pointer is moved into the state. The object itself stays where it is, and the
  // state owns it until the test ends.
  CountingRenderer& renderer = *counting;
  RendererState state = RendererState::ready(std::move(counting));
  std::vector<std::thread> threads;
  // Eight threads with 25 renders apiece give the 200 calls expected below. The counters are read
  // after the joins, when no render is running.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) EXPECT_TRUE(render_with(state, "any.pdf", 1, 72));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(renderer.calls(), 200);
  EXPECT_EQ(renderer.most(), 1);
}

TEST(RenderAccess, ARenderThatThrowsDoesNotBlockLaterRenders) {
  RendererState state = RendererState::ready(std::make_unique<ThrowingOnceRenderer>());
  EXPECT_THROW((void)render_with(state, "any.pdf", 1, 72), std::runtime_error);
  // The second render must get the lock that the throwing one held. Running it on another thread
  // lets the wait end after five seconds if the lock was never released.
  auto later = std::async(std::launch::async, [&] { return render_with(state, "any.pdf", 1, 72); });
  ASSERT_EQ(later.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(later.get());
}

TEST(RenderAccess, AnUnavailableRendererFailsAtOnceWithoutTheLock) {
  const std::string report = "pdfium probe \u2014 os=linux arch=x86_64\nRESULT: renderer unavailable\n";
  RendererState state = RendererState::unavailable(report);
  // Held for the rest of the test while the other thread calls render_with. Were the lock taken
  // before the state is checked, that call could not be ready in time.
  std::lock_guard held(render_lock());
  auto result = std::async(std::launch::async, [&] { return render_with(state, "any.pdf", 1, 72); });
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  auto failure = result.get();
  ASSERT_FALSE(failure);
  EXPECT_TRUE(failure.error().is_unavailable());
  EXPECT_EQ(failure.error().reason(), report);
  EXPECT_EQ(failure.error().message(), "renderer_unavailable: " + report);
  EXPECT_EQ(render_error_message(failure.error()), "renderer_unavailable: " + report);
}

// The failure's own message is the bare error text, and the reply puts "Render failed: " before
// it. The prefix is added even when the text already begins with similar words, as the second case
// shows.
TEST(RenderAccess, RenderFailuresAreRepliedAsRenderFailed) {
  struct Case {
    RenderError error;
    std::string reply;
  };
  const Case cases[] = {
      {RenderError::page_out_of_range(), "Render failed: page is outside the document (pages are 1-based)"},
      {RenderError::other("render failed: no bitmap"), "Render failed: render failed: no bitmap"},
      {RenderError::cannot_open("/x.pdf", "No such file or directory"),
       "Render failed: cannot open /x.pdf: No such file or directory"},
  };
  for (const Case& c : cases) {
    RenderFailure failure = RenderFailure::render(c.error);
    EXPECT_EQ(failure.message(), c.error.message());
    EXPECT_EQ(render_error_message(failure), c.reply);
  }
}

TEST(RenderAccess, RendersThroughTheProcessRenderer) {
  testing::TempDir dir;
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(dir / fmt::format("page{}.pdf", i));
    testing::write_pdf(files.back(), testing::kRed);
  }
  std::vector<std::thread> threads;
  // The threads capture references to elements of files, so the vector must be complete before the
  // first thread starts and stay unchanged until the joins.
  for (const auto& file : files) {
    threads.emplace_back([&file] {
      auto image = render_with_renderer(file, 1, 72);
      ASSERT_TRUE(image) << image.error().message();
      EXPECT_EQ(image->width, 595u);
      EXPECT_EQ(image->height, 841u);
    });
  }
  for (auto& thread : threads) thread.join();

  auto page_zero = render_with_renderer(files[0], 0, 72);
  ASSERT_FALSE(page_zero);
  EXPECT_EQ(render_error_message(page_zero.error()), "Render failed: page is outside the document (pages are 1-based)");
}

}  // namespace
}  // namespace folv::render
