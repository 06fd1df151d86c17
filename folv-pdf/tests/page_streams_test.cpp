#include "folv/pdf/page_streams.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "folv/pdf/flate.hpp"
#include "folv/pdf/source.hpp"
#include "pdf_file.hpp"

namespace folv::pdf {
namespace {

// Page 1 lists its content stream twice, draws one form under two names and an image
// whose filter is not decoded here, and links to page 2 through an annotation. Taken:
// the content once (1000 bytes, twice as parsed content), the form once (10 bytes,
// twice), the image at 4 bytes a pixel (300 × 200); page 2's 1 MiB of content not at all.
// A budget that cannot hold it all refuses it, and the charge gives every byte back.
TEST(PageStreams, EachStreamThePageReachesIsTakenOnceAtWhatItDecodesTo) {
  testing::TempDir dir;
  const std::string content = *flate_encode(std::string(1000, ' '));
  const std::string other = *flate_encode(std::string(std::size_t{1} << 20, ' '));
  const auto path = dir.path() / "page.pdf";
  testing::write_bytes(
      path,
      testing::pdf_from_objects(
          {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents [4 0 R 4 0 R] /Resources << /XObject << "
           "/Im 5 0 R /Fm 6 0 R /Fm2 6 0 R >> >> /Annots [<< /Subtype /Link /Rect [0 0 1 1] /Dest [7 0 R /Fit] >>] >>",
           fmt::format("<< /Filter /FlateDecode /Length {} >>\nstream\n{}\nendstream", content.size(), content),
           "<< /Type /XObject /Subtype /Image /Width 300 /Height 200 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
           "/Filter /DCTDecode /Length 1 >>\nstream\nx\nendstream",
           "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 10 >>\nstream\n0 0 1 1 re\nendstream",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 8 0 R >>",
           fmt::format("<< /Filter /FlateDecode /Length {} >>\nstream\n{}\nendstream", other.size(), other)}));
  SourceCache cache;
  auto source = source_document(cache, path);
  ASSERT_TRUE(source) << source.error().text();
  const ObjectId page = *(*source)->pages.find(1);
  const std::uint64_t taken = 2 * 1000 + 2 * 10 + 300 * 200 * 4;

  auto budget = std::make_shared<DecodeBudget>(std::uint64_t{1} << 20);
  StreamSizes sizes;
  // The second time from the sizes found the first.
  for (int time = 0; time < 2; ++time) {
    DecodeCharge charge(budget);
    EXPECT_TRUE(charge_page_streams((*source)->document, page, charge, sizes));
    EXPECT_EQ(charge.held(), taken);
  }
  ASSERT_TRUE(budget->take(budget->capacity() - taken + 1));
  {
    DecodeCharge charge(budget);
    EXPECT_FALSE(charge_page_streams((*source)->document, page, charge, sizes));
  }
  EXPECT_EQ(budget->left(), taken - 1);
}

// A chain whose first filter already inflates past the budget is refused, not taken at
// its stored size for the renderer to inflate unbounded.
TEST(PageStreams, AChainWhoseEarlierStepPassesTheBudgetIsRefused) {
  testing::TempDir dir;
  const std::string data = *flate_encode(std::string(std::size_t{2} << 20, ' '));
  const auto path = dir.path() / "chain.pdf";
  testing::write_bytes(
      path, testing::pdf_from_objects(
                {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
                 fmt::format("<< /Filter [/FlateDecode /FlateDecode] /Length {} >>\nstream\n{}\nendstream",
                             data.size(), data)}));
  auto budget = std::make_shared<DecodeBudget>(std::uint64_t{1} << 20);
  SourceCache cache;
  auto source = source_document(cache, path, {}, budget);
  ASSERT_TRUE(source) << source.error().text();
  StreamSizes sizes;
  DecodeCharge charge(budget);
  EXPECT_FALSE(charge_page_streams((*source)->document, *(*source)->pages.find(1), charge, sizes));
  EXPECT_EQ(budget->left(), budget->capacity());
}

}  // namespace
}  // namespace folv::pdf
