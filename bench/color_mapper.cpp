// 8-bit RGB samples to CMYK through the colour mapper, with and without the ink limit,
// against direct Little CMS calls on the same buffer (the floor).
#include <benchmark/benchmark.h>

#include <lcms2.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "folv/color/rgb_mapper.hpp"

namespace {

namespace fs = std::filesystem;
using namespace folv::color;

// The profiles of the checkout, from its top folder; FOLV_ICC_DIR names another folder.
const fs::path kIccDir =
    std::getenv("FOLV_ICC_DIR") != nullptr ? fs::path(std::getenv("FOLV_ICC_DIR")) : fs::path(".deps/icc");
constexpr std::size_t kPixels = 1'000'000;

// A repeatable pattern with values from 0 to 250, starting 0, 138, 25. As 251 is prime, the bytes
// repeat every 251 samples and the pixels every 251 pixels, so the buffer holds 251 different
// colours.
std::string rgb_buffer() {
  std::string samples(kPixels * 3, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>((i * 7919) % 251);
  return samples;
}

// The mapper and the samples are made before the loop, so their cost is not timed. An empty
// `limit` leaves the ink limit unset.
void run_mapper(benchmark::State& state, std::optional<std::uint32_t> limit) {
  ColorSettings settings{.tac_limit_pct = limit, .icc_dir = kIccDir};
  auto mapper = new_rgb_mapper(settings);
  if (!mapper) {
    state.SkipWithError(mapper.error().message().c_str());
    return;
  }
  const std::string samples = rgb_buffer();
  for (auto _ : state) benchmark::DoNotOptimize(mapper->map_samples(samples));
  // Items are pixels, not bytes, so the rates of the three benchmarks compare directly.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}

void BM_MapperRgbToCmyk(benchmark::State& state) { run_mapper(state, std::nullopt); }
// The limit is a percentage summed over the inks: 300 out of the 400 that four full inks would
// give.
void BM_MapperRgbToCmykInkLimit(benchmark::State& state) { run_mapper(state, 300); }

void BM_LittleCmsRgbToCmyk(benchmark::State& state) {
  cmsHPROFILE source = cmsOpenProfileFromFile((kIccDir / "sRGB_IEC61966-2-1.icc").c_str(), "r");
  cmsHPROFILE target = cmsOpenProfileFromFile((kIccDir / "CoatedFOGRA39.icc").c_str(), "r");
  if (source == nullptr || target == nullptr) {
    state.SkipWithError("profiles missing");
    return;
  }
  cmsHTRANSFORM transform =
      cmsCreateTransform(source, TYPE_RGB_8, target, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  const std::string samples = rgb_buffer();
  // Four bytes per pixel against three in the source, 4,000,000 in all. It is allocated once
  // outside the loop, so each pass times the conversion alone.
  std::string out(kPixels * 4, '\0');
  for (auto _ : state) {
    cmsDoTransform(transform, samples.data(), out.data(), kPixels);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
  cmsDeleteTransform(transform);
  cmsCloseProfile(source);
  cmsCloseProfile(target);
}

BENCHMARK(BM_MapperRgbToCmyk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapperRgbToCmykInkLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LittleCmsRgbToCmyk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
