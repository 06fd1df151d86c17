// Drawing the overlay texts of a record preview into a Letter page at 144 dpi: time
// grows with the glyphs drawn, and a glyph far larger than the picture costs only the
// picture's pixels, since each glyph is rasterised only inside the picture.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "folv/render/overlay_text.hpp"
#include "process_memory.hpp"

namespace {

using folv::render::OverlayText;

constexpr std::uint32_t kWidth = 1224;
constexpr std::uint32_t kHeight = 1584;
constexpr std::uint32_t kDpi = 144;

void draw(benchmark::State& state, const std::vector<OverlayText>& texts, std::size_t glyphs) {
  std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4, 255);
  for (auto _ : state) {
    if (!folv::render::rasterize_overlay_text(pixels, kWidth, kHeight, kDpi, texts)) {
      state.SkipWithError("the texts were refused");
      return;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * glyphs));
  state.counters["peak_rss_kib"] = folv::bench::status_kib("VmHWM");
}

void BM_LinesOfTwelvePointText(benchmark::State& state) {
  const std::string line = "Ada Lovelace, 12 Analytical Way";
  std::vector<OverlayText> texts;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    texts.push_back({.text = line,
                     .x_pt = 36,
                     .y_pt = 36 + static_cast<float>(i) * 14,
                     .width_pt = 540,
                     .size_pt = 12,
                     .rgba = {0, 0, 0, 255},
                     .align = 0});
  }
  draw(state, texts, line.size() * texts.size());
}
BENCHMARK(BM_LinesOfTwelvePointText)->Arg(1)->Arg(8)->Arg(48)->Unit(benchmark::kMicrosecond);

void BM_LargestTextSizeIsClippedToThePicture(benchmark::State& state) {
  const std::vector<OverlayText> texts{{.text = "W",
                                        .x_pt = -2000,
                                        .y_pt = -3000,
                                        .width_pt = 0,
                                        .size_pt = 10'000,
                                        .rgba = {0, 0, 0, 255},
                                        .align = 0}};
  draw(state, texts, 1);
}
BENCHMARK(BM_LargestTextSizeIsClippedToThePicture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
