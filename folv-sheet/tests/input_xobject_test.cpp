#include "folv/sheet/pages/input_xobject.hpp"

#include <atomic>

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

}  // namespace
}  // namespace folv::sheet
