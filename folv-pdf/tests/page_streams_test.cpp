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
// the content as often as it is listed, as the renderer joins it (1000 bytes, twice as
// parsed content), the form once (10 bytes, twice), the image at 4 bytes a pixel
// (300 × 200); page 2's 1 MiB of content not at all.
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
  const std::uint64_t taken = 2 * 2 * 1000 + 2 * 10 + 300 * 200 * 4;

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

// A page whose image declares its size where the renderer's decoder reads it, or whose
// content lists one stream thousands of times, is refused by a budget of 1 GiB: a CCITT
// image of 1 × 1 whose parameters declare 65,535 columns and rows, a JPX image of 1 × 1
// whose codestream declares 65,535², an image whose width and height are references, and
// 25,000 listings of 40 KiB of content.
TEST(PageStreams, WhatTheRendererDecodesIsTakenAtTheSizeItIsDeclaredAndUsed) {
  testing::TempDir dir;
  // The codestream's start and size marker: its length, capabilities, grid, offset, tile
  // size and offset, and three components.
  std::string jpx = "\xff\x4f\xff\x51";
  auto big_endian = [&](std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) jpx += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  big_endian(47, 2);
  big_endian(0, 2);
  for (std::uint32_t value : {65535u, 65535u, 0u, 0u, 65535u, 65535u, 0u, 0u}) big_endian(value, 4);
  big_endian(3, 2);
  for (int component = 0; component < 3; ++component) big_endian(0x070101, 3);
  const std::string content = *flate_encode(std::string(40 << 10, ' '));
  std::string listed;
  for (int i = 0; i < 25000; ++i) listed += "4 0 R ";
  const std::pair<std::string, std::string> cases[] = {
      {"<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 1 /Filter /CCITTFaxDecode "
       "/DecodeParms << /K -1 /Columns 65535 /Rows 65535 >> /Length 1 >>\nstream\nx\nendstream",
       "0 0 R"},
      {fmt::format("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /Filter /JPXDecode /Length {} "
                   ">>\nstream\n{}\nendstream",
                   jpx.size(), jpx),
       "0 0 R"},
      {"<< /Type /XObject /Subtype /Image /Width 6 0 R /Height 6 0 R /BitsPerComponent 8 /ColorSpace /DeviceRGB "
       "/Filter /DCTDecode /Length 1 >>\nstream\nx\nendstream",
       "0 0 R"},
      {"<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream", listed},
  };
  for (const auto& [xobject, contents] : cases) {
    const auto path = dir.path() / "page.pdf";
    testing::write_bytes(
        path, testing::pdf_from_objects(
                  {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents [{}] /Resources << "
                               "/XObject << /Im 5 0 R >> >> >>",
                               contents == "0 0 R" ? "4 0 R" : contents),
                   fmt::format("<< /Filter /FlateDecode /Length {} >>\nstream\n{}\nendstream", content.size(), content),
                   xobject, "65535"}));
    SourceCache cache;
    auto source = source_document(cache, path);
    ASSERT_TRUE(source) << source.error().text();
    auto budget = std::make_shared<DecodeBudget>(std::uint64_t{1} << 30);
    StreamSizes sizes;
    DecodeCharge charge(budget);
    EXPECT_FALSE(charge_page_streams((*source)->document, *(*source)->pages.find(1), charge, sizes)) << xobject;
  }
}

}  // namespace
}  // namespace folv::pdf
