// Tint transforms evaluated here against Ghostscript's rendering of the same colours.
#include <gtest/gtest.h>

#include "cmyk_tiff.hpp"
#include "fixtures.hpp"
#include "folv/pdf/serializer.hpp"
#include "functions/function.hpp"

namespace folv::color {
namespace {

using pdf::Array;
using pdf::Dictionary;
using pdf::Object;
using pdf::ObjectId;

Object number_array(std::initializer_list<double> values) {
  Array array;
  for (double v : values) array.push_back(Object::real(static_cast<float>(v)));
  return Object(std::move(array));
}

// One tint transform of each type, from one input to C, M, Y, K.
std::vector<Object> tint_transforms(pdf::Document& document) {
  // One input running from 0 to 1, shared by all the functions below.
  const Object unit = number_array({0, 1});
  const Object cmyk_range = number_array({0, 1, 0, 1, 0, 1, 0, 1});
  const auto exponential = [&](std::initializer_list<double> c0, std::initializer_list<double> c1, double n) {
    return Object(Dictionary{{"FunctionType", Object::integer(2)},
                             {"Domain", unit},
                             {"C0", number_array(c0)},
                             {"C1", number_array(c1)},
                             {"N", Object::real(static_cast<float>(n))}});
  };
  // Three samples of four bytes, for tints 0, 0.5 and 1. The braces keep the zero bytes, where a
  // plain string literal would end at the first one. Tint 0.2 lies 0.4 of the way from the first
  // sample to the second, so its cyan is 0.4 * 128 / 255, about 0.2.
  const std::string samples = {0, 0, 0, 0, '\x80', '\x40', 0, '\x20', '\xFF', '\x80', '\x40', 0};
  const ObjectId sampled = document.add(Object(pdf::Stream::make(Dictionary{{"FunctionType", Object::integer(0)},
                                                                            {"Domain", unit},
                                                                            {"Range", cmyk_range},
                                                                            {"Size", Object(Array{Object::integer(3)})},
                                                                            {"BitsPerSample", Object::integer(8)}},
                                                                 samples)));
  // The first half ends on the colour the second starts from, so the stitched function has no jump
  // at its bound of 0.5.
  const ObjectId first = document.add(exponential({0, 0, 0, 0}, {0.2, 0.6, 0, 0.1}, 1));
  const ObjectId second = document.add(exponential({0.2, 0.6, 0, 0.1}, {1, 0.3, 0.9, 0.4}, 1));
  // For a tint x the program leaves x, 0.5x, x squared and 0.3 on the stack, in the order C, M, Y,
  // K. Tint 0.5 gives 0.5, 0.25, 0.25, 0.3.
  const ObjectId calculator = document.add(Object(
      pdf::Stream::make(Dictionary{{"FunctionType", Object::integer(4)}, {"Domain", unit}, {"Range", cmyk_range}},
                        "{ dup dup 0.5 mul exch dup mul 0.3 }")));
  // The sampled and calculator functions are streams, which PDF allows only as indirect objects,
  // so they are passed as references. The other two are direct dictionaries. Tint 0.7 in the
  // stitched one falls in the second half at 0.4, giving a cyan of 0.2 + 0.4 * 0.8 = 0.52.
  return {
      Object(sampled),
      exponential({0, 0, 0, 0}, {0.9, 0.5, 0.2, 0.1}, 1.5),
      Object(Dictionary{{"FunctionType", Object::integer(3)},
                        {"Domain", unit},
                        {"Functions", Object(Array{Object(first), Object(second)})},
                        {"Bounds", number_array({0.5})},
                        {"Encode", number_array({0, 1, 0, 1})}}),
      Object(calculator),
  };
}

// Both ends, the middle, where the stitching bound and the second sample lie, and two points in
// between that need interpolation.
constexpr double kTints[] = {0, 0.2, 0.5, 0.7, 1};
constexpr int kPatch = 20;

TEST(FunctionRender, TintsMatchGhostscript) {
  pdf::Document document;
  const std::vector<Object> functions = tint_transforms(document);
  Dictionary spaces;
  std::string content;
  for (std::size_t f = 0; f < functions.size(); ++f) {
    const std::string name = fmt::format("CS{}", f);
    // DeviceCMYK as the alternate space lets the tint transform's four outputs reach the CMYK
    // image with no further colour conversion.
    spaces.set(name, Object(Array{Object::name("Separation"), Object::name("Spot"), Object::name("DeviceCMYK"),
                                  functions[f]}));
    for (std::size_t t = 0; t < std::size(kTints); ++t) {
      // Each function fills one row of squares and each tint one column, counted from the bottom
      // left corner of the page.
      content +=
          fmt::format("/{} cs {} scn {} {} {} {} re f\n", name, kTints[t], t * kPatch, f * kPatch, kPatch, kPatch);
    }
  }
  const ObjectId stream = document.add(Object(pdf::Stream::make(Dictionary{}, content)));
  // The page must name its parent before the page tree node exists. The page is expected to take
  // the next free number, so the node gets the one after it; adding another object in between
  // would break the link.
  const ObjectId pages{document.max_number() + 2, 0};
  const ObjectId page = document.add(
      Object(Dictionary{{"Type", Object::name("Page")},
                        {"Parent", Object(pages)},
                        {"MediaBox", Object(Array{Object::integer(0), Object::integer(0), Object::integer(kPatch * 5),
                                                  Object::integer(kPatch * static_cast<int>(functions.size()))})},
                        {"Resources", Object(Dictionary{{"ColorSpace", Object(spaces)}})},
                        {"Contents", Object(stream)}}));
  document.set(pages, Object(Dictionary{{"Type", Object::name("Pages")},
                                        {"Kids", Object(Array{Object(page)})},
                                        {"Count", Object::integer(1)}}));
  document.trailer.set(
      "Root", Object(document.add(Object(Dictionary{{"Type", Object::name("Catalog")}, {"Pages", Object(pages)}}))));

  pdf::testing::TempDir dir;
  ASSERT_TRUE(pdf::write_file(document, dir / "tints.pdf"));
  // At 72 dpi one PDF unit is one pixel, so the squares measure 20 by 20 pixels. The tiff32nc
  // device writes 8 bits for each of C, M, Y and K.
  auto gs = pdf::testing::run_tool(
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiff32nc -r72 -sOutputFile=" + pdf::testing::quote(dir / "tints.tif") +
      " " + pdf::testing::quote(dir / "tints.pdf"));
  ASSERT_EQ(gs.status, 0) << gs.output;
  const testing::CmykImage image = testing::read_cmyk_tiff(dir / "tints.tif");
  // Four functions at 20 rows each make 80 rows. The pixel positions below are computed from this
  // height.
  ASSERT_EQ(image.rows.size(), functions.size() * kPatch);

  for (std::size_t f = 0; f < functions.size(); ++f) {
    auto parsed = parse_function(document, functions[f], 0);
    ASSERT_TRUE(parsed) << parsed.error().message();
    for (std::size_t t = 0; t < std::size(kTints); ++t) {
      // A new budget for each evaluation, so earlier tints cannot use up the steps of later ones.
      EvaluationBudget budget;
      auto ours = evaluate_function(*parsed, std::vector<double>{kTints[t]}, budget);
      ASSERT_TRUE(ours) << ours.error().message();
      // Rows run from the top of the page, patches from its bottom.
      const int x = static_cast<int>(t) * kPatch + kPatch / 2;
      // Sampling at the centre keeps clear of the patch edges. With 80 rows, function 0 is read at
      // row 70 and function 3 at row 10.
      const int y = static_cast<int>(image.rows.size()) - (static_cast<int>(f) * kPatch + kPatch / 2);
      const std::array<int, 4> theirs = image.at(x, y);
      for (std::size_t k = 0; k < 4; ++k) {
        // Our outputs run from 0 to 1 and the image from 0 to 255. Two levels of tolerance leave
        // room for rounding on either side.
        EXPECT_NEAR((*ours)[k] * 255, theirs[k], 2) << "function " << f << " tint " << kTints[t] << " channel " << k;
      }
    }
  }
}

}  // namespace
}  // namespace folv::color
