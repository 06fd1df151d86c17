#include "folv/sheet/pages/input_xobject.hpp"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "page_pdf.hpp"

namespace folv::sheet {
namespace {

// The sources' cancel reaches the PDF it opens: a cancelled export reads no further, at
// the open or at a page after it.
TEST(InputXObject, ACancelledSourceReadsNoFurther) {
  pdf::testing::TempDir dir;
  const auto path = dir / "a.pdf";
  pdf::testing::write_bytes(path, testing::one_page_pdf("<< >>", "0 g 0 0 5 5 re f"));
  std::atomic<bool> cancel = true;
  pdf::SourceCache cache;
  FormSources sources(cache, [&] { return cancel.load(); });
  auto refused = load_input_xobject(sources, path, core::InputKind::Pdf, std::nullopt, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), fmt::format("pdf: cannot open PDF {}: cancelled", path.string()));

  cancel = false;
  ASSERT_TRUE(load_input_xobject(sources, path, core::InputKind::Pdf, std::nullopt, 1));
  cancel = true;
  cache.begin()->second.document.release_loaded();
  auto stopped = load_input_xobject(sources, path, core::InputKind::Pdf, std::nullopt, 1);
  ASSERT_FALSE(stopped);
  EXPECT_NE(stopped.error().message().find("cancelled"), std::string::npos) << stopped.error().message();
}

// `pages` pages, each showing an image of its own: the first's of `first` bytes, the others'
// of `rest` bytes; with `rest` 0, every page shows the first's.
std::string pages_with_images(std::uint32_t pages, std::size_t first, std::size_t rest) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  const std::uint32_t contents = 3 + pages;
  const std::uint32_t images = contents + pages;
  for (std::uint32_t i = 0; i < pages; ++i) {
    kids += fmt::format("{} 0 R ", 3 + i);
    objects.push_back(
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject "
                    "<< /Im {} 0 R >> >> /Contents {} 0 R >>",
                    rest == 0 ? images : images + i, contents + i));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  const std::string content = "q 100 0 0 100 0 0 cm /Im Do Q";
  for (std::uint32_t i = 0; i < pages; ++i) {
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  }
  for (std::uint32_t i = 0; i < (rest == 0 ? 1 : pages); ++i) {
    const std::size_t size = i == 0 ? first : rest;
    objects.push_back(
        fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height 1 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8 /Length {} >>\nstream\n{}\nendstream",
                    size, size, std::string(size, '\x80')));
  }
  return pdf::testing::pdf_from_objects(objects);
}

// What a document read past the budget is dropped once it holds twice its largest object;
// once dropped, what it reads after counts only against what it has read since: an image
// shown once does not let the pages after it hold twice its size.
TEST(InputXObject, AReadingDroppedCountsOnlyWhatWasReadSince) {
  constexpr std::size_t kBudget = std::size_t{1} << 20;
  pdf::testing::TempDir dir;
  const auto path = dir / "a.pdf";
  pdf::testing::write_bytes(path, pages_with_images(16, 2 * kBudget, 300 << 10));
  pdf::SourceCache cache;
  FormSources sources(cache);
  std::uint32_t page = 1;
  const auto load = [&] { ASSERT_TRUE(load_input_xobject(sources, path, core::InputKind::Pdf, std::nullopt, page++)); };
  load();
  // The first image is kept with the pages after it until they hold as much again.
  while (!sources.release_read(kBudget)) {
    ASSERT_LT(page, 12u);
    load();
  }
  EXPECT_GT(page, 3u);
  // Four images of 300 KiB are past the budget.
  for (int i = 0; i < 4; ++i) load();
  EXPECT_TRUE(sources.release_read(kBudget));
  EXPECT_EQ(cache.begin()->second.document.loaded_bytes(), 0u);

  // An image larger than the budget that every page shows is read once.
  const auto shared = dir / "shared.pdf";
  pdf::testing::write_bytes(shared, pages_with_images(8, 2 * kBudget, 0));
  pdf::SourceCache shared_cache;
  FormSources shared_sources(shared_cache);
  for (std::uint32_t i = 1; i <= 8; ++i) {
    ASSERT_TRUE(load_input_xobject(shared_sources, shared, core::InputKind::Pdf, std::nullopt, i));
    EXPECT_FALSE(shared_sources.release_read(kBudget)) << "page " << i;
  }
}

}  // namespace
}  // namespace folv::sheet
