/*
 * Checks how one record is merged into the fields of one cell. A MergeContext brings together the
 * settings, the record, the counter texts and the cell index; merge_record picks the fields meant
 * for that cell, resolves their names to text, formats it and returns texts followed by barcodes.
 * The tests share one record whose column names deliberately collide with counter names and
 * placeholder syntax. They also cover barcodes that are skipped, refused or only checked, and what
 * the merge writes to its log.
 */
#include "folv/vdp/merge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_capture.hpp"

namespace folv::vdp {
namespace {

using core::field_binding::InPdfMarker;
using core::field_binding::Overlay;

// Gives the styling values that differ from one another and are easy to recognise, so that a
// property dropped or swapped on the way into the merged text shows up. Without a cell index the
// field belongs to every cell.
Overlay overlay(std::string name, std::optional<std::uint32_t> cell = std::nullopt, core::Formatter formatter = {}) {
  Overlay o;
  o.name = std::move(name);
  o.cell_index = cell;
  o.rect_pt = {10, 20, 30, 40};
  o.font = {"Roboto", 9, 700, true, {0, 0, 0, 100}};
  o.rotation_deg = 45;
  o.align = {core::HorizontalAlign::Right, core::VerticalAlign::Bottom};
  o.formatter = std::move(formatter);
  o.rotate_with_cell = true;
  return o;
}

// The fractional width and the negative quiet zone are there on purpose: they exercise the
// conversion to the whole, non-negative numbers that the barcode generator takes.
core::BarcodeField barcode(std::string name, std::string field, core::BarcodeSymbology symbology,
                           std::optional<std::uint32_t> cell = std::nullopt) {
  return core::BarcodeField{.name = std::move(name),
                            .symbology = symbology,
                            .data_source_field = std::move(field),
                            .cell_index = cell,
                            .rect_pt = {0, 0, 150.9, 40},
                            .quiet_zone_pt = -3,
                            .error_correction = std::nullopt};
}

// The zip column holds the integer 7 but remembers its source text "007", so a merge that printed
// the value would lose the zeros. The "ean" text can't be encoded as EAN-13 and serves as the
// failing barcode.
const Record kRecord({{"name", CellValue::text("Ada")},
                      {"empty", CellValue()},
                      {"zip", CellValue::integer(7).read_from("007")},
                      {"counter:page", CellValue::text("column")},
                      {"counter:", CellValue::text("bare column")},
                      {"@@name@@", CellValue::text("delimited")},
                      {"ean", CellValue::text("not digits")}});

// Keeps the merged order and passes over barcodes, so a test can compare the texts alone.
std::vector<std::string> texts(const MergedRecord& merged) {
  std::vector<std::string> out;
  for (const MergedField& field : merged) {
    if (const auto* text = std::get_if<merged_field::Text>(&field)) out.push_back(text->text);
  }
  return out;
}

// A name starting with "counter:" is looked up among the counters by what follows the prefix, then
// as a column by its whole name, and gives an empty text if both miss.
TEST(Merge, ResolvesCountersBeforeColumnsAndNothingToEmpty) {
  const core::VdpConfig settings;
  const CounterTexts counters{{"serial", "0042"}, {"", "empty-named"}};
  const MergeContext context{.settings = settings, .record = kRecord, .counter_texts = counters, .cell_index = 0};
  const struct {
    std::string_view name;
    std::string_view text;
  } cases[] = {
      {"name", "Ada"},
      {"zip", "007"},  // the source text, not the value
      {"empty", ""},
      {"missing", ""},
      {"Name", ""},  // exact, case included
      {"counter:serial", "0042"},
      {"counter:page", "column"},  // no such counter: the column of the whole name
      {"counter:none", ""},
      {"counter:", "empty-named"},
      {"@@name@@", "delimited"},  // the placeholder syntax is not applied
      {"COUNTER:serial", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_placeholder(context, c.name), c.text) << c.name;

  // With no counter of the empty name, the same placeholder now falls through to the column called
  // "counter:".
  const CounterTexts none;
  const MergeContext bare{.settings = settings, .record = kRecord, .counter_texts = none, .cell_index = 0};
  EXPECT_EQ(resolve_placeholder(bare, "counter:"), "bare column");
}

TEST(Merge, TextsOfTheCellInFieldOrderThenBarcodes) {
  core::VdpConfig settings;
  settings.barcodes = {barcode("qr", "name", core::BarcodeSymbology::Qr)};
  settings.fields = {overlay("name"), InPdfMarker{"marker"},
                     overlay("empty", std::nullopt, core::Formatter{core::formatter::PrefixSuffix{"<", ">"}}),
                     overlay("zip", 2, core::Formatter{core::formatter::PadZero{5}}), overlay("name", 3)};
  const CounterTexts counters;
  // Captures the settings by reference, so the changes made to them further down take effect at
  // the next call.
  auto at = [&](std::uint32_t cell) {
    return merge_record({.settings = settings, .record = kRecord, .counter_texts = counters, .cell_index = cell});
  };

  auto merged = at(2);
  ASSERT_TRUE(merged) << merged.error().message();
  // For cell 2 the zip field applies and the second name field, bound to cell 3, drops out. The
  // marker adds no text, the empty value is still formatted to "<>", and "007" is padded to five
  // characters.
  EXPECT_THAT(texts(*merged), ::testing::ElementsAre("Ada", "<>", "00007"));
  // Three texts and one barcode; the indexing below relies on this count.
  ASSERT_EQ(merged->size(), 4u);
  const auto& first = std::get<merged_field::Text>((*merged)[0]);
  // A field meant for every cell stays without an index instead of taking that of the cell being
  // merged.
  EXPECT_EQ(first.cell_index, std::nullopt);
  EXPECT_EQ(first.rect_pt.w, 30);
  EXPECT_EQ(first.font.weight, 700);
  EXPECT_EQ(first.rotation_deg, 45);
  EXPECT_EQ(first.align.horizontal, core::HorizontalAlign::Right);
  EXPECT_TRUE(first.rotate_with_cell);
  EXPECT_EQ(std::get<merged_field::Text>((*merged)[2]).cell_index, 2u);
  const auto& code = std::get<merged_field::Barcode>((*merged)[3]);
  // The box's width is passed as whole cells, and a negative quiet zone as 0.
  ASSERT_TRUE(code.cells);
  // 150.9 is cut to 150, not rounded to 151, while the box itself keeps its fraction.
  EXPECT_EQ(code.cells->width, 150u);
  EXPECT_EQ(code.rect_pt.w, 150.9);
  EXPECT_EQ(code.quarter_turns, 0u);
  // Turned a quarter turn, it is sized as it reads: along the box's height.
  settings.barcodes[0].rotation_deg = {-90};
  // Copies the barcode, since the merged record is a temporary that ends with this statement. -90°
  // is the same as 270°, hence three quarter turns, and width and height change places.
  const auto turned = std::get<merged_field::Barcode>(at(2)->back());
  EXPECT_EQ(turned.quarter_turns, 3u);
  EXPECT_EQ(turned.cells->width, 40u);
  EXPECT_EQ(turned.cells->height, 150u);
  settings.barcodes[0].rotation_deg = {};

  EXPECT_THAT(texts(*at(3)), ::testing::ElementsAre("Ada", "<>", "Ada"));

  // A marker and fields bound to another cell leave nothing to draw, which is a success with an
  // empty result, not an error.
  settings.fields = {InPdfMarker{"marker"}, overlay("name", 9)};
  settings.barcodes = {barcode("qr", "name", core::BarcodeSymbology::Qr, 9)};
  EXPECT_TRUE(at(0)->empty());
}

// The blank barcode vanishes without an error, leaving the name text and the Code 128 symbol.
TEST(Merge, EmptyBarcodeDataIsSkippedAndAFailedOneFailsTheMerge) {
  core::VdpConfig settings;
  settings.fields = {overlay("name")};
  settings.barcodes = {barcode("blank", "empty", core::BarcodeSymbology::Qr),
                       barcode("code", "zip", core::BarcodeSymbology::Code128)};
  const CounterTexts counters;
  const MergeContext context{.settings = settings, .record = kRecord, .counter_texts = counters, .cell_index = 0};
  auto merged = merge_record(context);
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->size(), 2u);
  EXPECT_TRUE(std::holds_alternative<merged_field::Barcode>((*merged)[1]));

  // The context refers to these settings rather than holding a copy, so the inserted barcode is
  // seen by the next merge. One that can't be encoded fails the whole record, although its
  // neighbours are valid.
  settings.barcodes.insert(settings.barcodes.begin() + 1, barcode("ean", "ean", core::BarcodeSymbology::Ean13));
  auto failed = merge_record(context);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), VdpError::Kind::Barcode);
}

// Checking still returns an entry for each barcode, but with null cells, so its result can't be
// drawn.
TEST(Merge, ACheckingMergeFailsAsTheEncodingOneAndKeepsNoCells) {
  core::VdpConfig settings;
  settings.barcodes = {barcode("code", "zip", core::BarcodeSymbology::Code128),
                       barcode("qr", "name", core::BarcodeSymbology::Qr)};
  const CounterTexts counters;
  MergeContext context{.settings = settings,
                       .record = kRecord,
                       .counter_texts = counters,
                       .cell_index = 0,
                       .barcode_work = BarcodeWork::Check};
  auto checked = merge_record(context);
  ASSERT_TRUE(checked) << checked.error().message();
  ASSERT_EQ(checked->size(), 2u);
  for (const MergedField& field : *checked) EXPECT_FALSE(std::get<merged_field::Barcode>(field).cells);

  settings.barcodes.push_back(barcode("ean", "ean", core::BarcodeSymbology::Ean13));
  auto refused = merge_record(context);
  // Only the kind of work changes between the two calls, so equal errors show that a check
  // predicts what encoding would report.
  context.barcode_work = BarcodeWork::Encode;
  auto encoded = merge_record(context);
  ASSERT_FALSE(refused);
  ASSERT_FALSE(encoded);
  EXPECT_EQ(refused.error(), encoded.error());
}

// The capture has to exist before the merge runs. ElementsAre compares the full list of lines, so
// an extra line carrying "Ada" would fail the test; only its length, 3 bytes, may appear.
TEST(Merge, LogsNamesAndLengthsNeverRecordData) {
  core::testing::LogCapture log({"folv_vdp::merge"});
  core::VdpConfig settings;
  settings.fields = {overlay("name")};
  settings.barcodes = {barcode("blank", "empty", core::BarcodeSymbology::Qr)};
  const CounterTexts counters;
  ASSERT_TRUE(merge_record({.settings = settings, .record = kRecord, .counter_texts = counters, .cell_index = 0}));
  EXPECT_THAT(log.lines(), ::testing::ElementsAre("Overlay field 'name' = 3 bytes",
                                                  "Barcode field 'blank' has empty data, skipping"));
}

}  // namespace
}  // namespace folv::vdp
