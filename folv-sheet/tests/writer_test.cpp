/*
 * Builds sheets from placed cells, appends them to a PdfWriter and reads the resulting page
 * dictionaries, resources and content streams back from its in-memory document. A cell names an
 * input and a page; the writer maps the input to a path and variant, fetches the matching form
 * blob, copies it into the document once and draws it by name. The fixture registers the input
 * paths before a page is appended, because a cell of an unregistered input is refused. Much of
 * what is checked is state carried from one append to the next: forms, copied source objects,
 * layer groups and the one-page box override.
 */
#include "folv/sheet/writer/writer.hpp"

#include <set>

#include <gtest/gtest.h>

#include "writer_fixtures.hpp"

namespace folv::sheet {
namespace {

using plan::testing::id_of;
using testing::cell_at;

// A form blob of page `page` of `path` whose resources reach the objects `shared`.
XObjectBlob blob_of(const std::filesystem::path& path, std::uint64_t page, std::vector<pdf::ObjectId> shared = {}) {
  XObjectBlob blob;
  blob.source_path = path;
  blob.page = page;
  blob.width = 200;
  blob.height = 100;
  blob.content = std::make_shared<const std::string>("0 g 0 0 200 100 re f");
  pdf::Dictionary fonts;
  // Each shared id shows up twice: as a font reference in the resources and as an object whose
  // Self entry points at itself. Self gives the tests a marker to count copies by, and shows
  // whether references inside a copied object were renumbered.
  for (pdf::ObjectId id : shared) {
    fonts.set(fmt::format("F{}", id.number), pdf::Object(id));
    blob.objects.emplace_back(id, std::make_shared<const pdf::Object>(
                                      pdf::Dictionary{{"Type", pdf::Object::name("Font")}, {"Self", pdf::Object(id)}}));
  }
  blob.dict = pdf::Dictionary{{"Type", pdf::Object::name("XObject")},
                              {"Subtype", pdf::Object::name("Form")},
                              {"Resources", pdf::Dictionary{{"Font", fonts}}}};
  return blob;
}

// A writer with two registered inputs, plus blobs for pages 1 and 2 of a.pdf. No blob exists for
// b.pdf, so a cell of input 2 needs a test to register more. The accessors take the zero-based
// order in which pages were appended, front and back counting separately.
struct Fixture {
  PdfWriter writer;
  EmbeddedInputs blobs;

  explicit Fixture(WriterOptions options = {}, MarkDrawing marks = testing::text_marks())
      : writer(std::move(options), std::move(marks)) {
    writer.set_input_paths({{id_of(1), "a.pdf"}, {id_of(2), "b.pdf"}});
    // Both pages reach the same source object 7, which is what makes a second copy of it
    // detectable.
    for (std::uint64_t page : {1, 2}) blobs.emplace(EmbeddedKey{"a.pdf", page}, blob_of("a.pdf", page, {{7, 0}}));
  }

  const pdf::Dictionary& page(std::size_t i) const {
    return *writer.document().find(writer.page_ids().at(i))->as_dictionary();
  }
  // Contents has to be an indirect reference to a stream; the pointers are dereferenced unchecked,
  // so a page of another shape would crash here instead of failing an expectation.
  std::string content(std::size_t i) const {
    return std::string(writer.document().find(*page(i).get("Contents")->as_reference())->as_stream()->bytes());
  }
  const pdf::Dictionary& resources(std::size_t i) const { return *page(i).get("Resources")->as_dictionary(); }
};

// The index is fixed at 1, which is why the expected error messages speak of "sheet 1".
plan::PlannedSheet sheet_with(std::vector<plan::PlacedCell> front, std::vector<plan::PlacedCell> back = {}) {
  plan::PlannedSheet sheet;
  sheet.index = 1;
  sheet.front = std::move(front);
  sheet.back = std::move(back);
  return sheet;
}

TEST(PdfWriter, PlacesACellAsOneFormGroupGolden) {
  Fixture f;
  ASSERT_TRUE(f.writer.append_sheet_page(sheet_with({cell_at(0, 1, 1, 10, 20)}), f.blobs, core::Side::Front));
  // The cell's position goes into the cm matrix, and q/Q keep that matrix from reaching whatever
  // is drawn next.
  EXPECT_EQ(f.content(0), "q\n1 0 0 1 10 20 cm\n/Xobj_0 Do\nQ");
  // XObject is the sole resource entry: without marks, no Font or Properties dictionary is added.
  ASSERT_EQ(f.resources(0).size(), 1u);
  EXPECT_TRUE(f.resources(0).get("XObject")->as_dictionary()->contains("Xobj_0"));
  EXPECT_EQ(*f.page(0).get("Parent"), pdf::Object(f.writer.pages_id()));
}

// Two sheets of eight cells make 16 placements of two pages. Forms are shared per page across
// sheets, while object 7 is shared more widely, between the two forms, because both come from the
// same file.
TEST(PdfWriter, SharesOneFormPerPageAndOneCopyPerSourceObject) {
  Fixture f;
  std::vector<plan::PlacedCell> cells;
  // i % 2 + 1 alternates between pages 1 and 2, so each page is placed four times on a sheet.
  for (std::uint32_t i = 0; i < 8; ++i) cells.push_back(cell_at(i, 1, i % 2 + 1, i * 10.0, 0));
  ASSERT_TRUE(f.writer.append_sheet_page(sheet_with(cells), f.blobs, core::Side::Front));
  ASSERT_TRUE(f.writer.append_sheet_page(sheet_with(cells), f.blobs, core::Side::Front));
  std::size_t forms = 0;
  std::size_t fonts = 0;
  for (const auto& [id, object] : f.writer.document().objects()) {
    // Page contents are streams too; the Subtype key is what tells a form apart from them.
    if (const pdf::Stream* stream = object.as_stream(); stream && stream->dict.contains("Subtype")) ++forms;
    if (const pdf::Dictionary* dict = object.as_dictionary(); dict && dict->contains("Self")) {
      ++fonts;
      EXPECT_EQ(*dict->get("Self"), pdf::Object(id));  // renumbered onto its own copy
    }
  }
  EXPECT_EQ(forms, 2u);
  EXPECT_EQ(fonts, 1u);
  // The second sheet has to list the forms in its own resources even though it adds no new form to
  // the document.
  EXPECT_EQ(f.resources(1).get("XObject")->as_dictionary()->size(), 2u);
  std::string content = f.content(0);
  std::size_t draws = 0;
  // Counts draw operators, to show that sharing a form does not drop any of its placements.
  for (auto at = content.find(" Do"); at != std::string::npos; at = content.find(" Do", at + 1)) ++draws;
  EXPECT_EQ(draws, 8u);
}

// Makes the forms of `blobs` and counts what it is asked for.
class CountingForms final : public FormProvider {
 public:
  // Keeps a reference, so the blobs must outlive this provider.
  explicit CountingForms(const EmbeddedInputs& blobs) : blobs_(blobs) {}
  // The page is recorded before the outcome is known, so a refused request counts as asked too.
  // Apart from page 9, a key with no blob makes at() throw instead of returning an error.
  std::expected<XObjectBlob, core::CoreError> form(const EmbeddedKey& key) override {
    asked.push_back(key.page);
    if (key.page == 9) return std::unexpected(core::CoreError::pdf("page 9 is unreadable"));
    return blobs_.at(key);
  }
  std::vector<std::uint64_t> asked;

 private:
  const EmbeddedInputs& blobs_;
};

// The writer remembers a form after its first use and asks the provider again only once
// forget_form has dropped it. The log grows from {1, 2} to {1, 2, 1}: the second sheet adds
// nothing, and the third adds page 1 alone.
TEST(PdfWriter, AsksForEachFormOnceUntilItIsForgotten) {
  Fixture f;
  CountingForms forms(f.blobs);
  const plan::PlannedSheet sheet = sheet_with({cell_at(0, 1, 1, 0, 0), cell_at(1, 1, 2, 10, 0)});
  ASSERT_TRUE(f.writer.append_sheet_page(sheet, forms, core::Side::Front));
  ASSERT_TRUE(f.writer.append_sheet_page(sheet, forms, core::Side::Front));
  EXPECT_EQ(forms.asked, (std::vector<std::uint64_t>{1, 2}));
  // Shown again after it was forgotten, page 1 is a new form; the object it shares stays one copy.
  f.writer.forget_form(plan::PageRef{id_of(1), 1});
  ASSERT_TRUE(f.writer.append_sheet_page(sheet, forms, core::Side::Front));
  EXPECT_EQ(forms.asked, (std::vector<std::uint64_t>{1, 2, 1}));
  // Names are not reused. Page 1 was Xobj_0 and returns as Xobj_2, since 0 and 1 are taken, while
  // page 2 was not forgotten and stays Xobj_1. Reusing a name could confuse the new form with the
  // one that earlier pages still draw.
  EXPECT_EQ(f.content(2), "q\n1 0 0 1 0 0 cm\n/Xobj_2 Do\nQ\nq\n1 0 0 1 10 0 cm\n/Xobj_1 Do\nQ");
  std::size_t fonts = 0;
  for (const auto& [id, object] : f.writer.document().objects()) {
    if (const pdf::Dictionary* dict = object.as_dictionary(); dict && dict->contains("Self")) ++fonts;
  }
  EXPECT_EQ(fonts, 1u);

  // Page 9 makes the provider fail. Its text ends up at the tail of a message that first names the
  // cell, sheet, side, input and page.
  auto failed = f.writer.append_sheet_page(sheet_with({cell_at(3, 1, 9, 0, 0)}), forms, core::Side::Front);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "pdf: cell 3 on sheet 1 (front): input " + id_of(1).to_string() +
                                          " page 9: page 9 is unreadable");
}

// Sharing is keyed by path and variant together. With the path alone, input 2 would draw the
// unconverted form of input 1, or its form would point at the font copied for the other variant.
TEST(PdfWriter, AConvertedAndAnUnconvertedInputOfOneFileShareNothing) {
  Fixture f;
  // Input 2 shows a.pdf too, converted: its page and its copy of object 7 are its own.
  f.writer.set_input_paths({{id_of(1), "a.pdf"}, {id_of(2), "a.pdf"}});
  f.writer.set_input_variants({{id_of(2), "cmyk"}});
  // Same path, page and source object id as the fixture's first blob; only the variant and the
  // content bytes differ.
  XObjectBlob converted = blob_of("a.pdf", 1, {{7, 0}});
  converted.variant = "cmyk";
  converted.content = std::make_shared<const std::string>("0 0 0 1 k 0 0 200 100 re f");
  f.blobs.emplace(EmbeddedKey{"a.pdf", 1, "cmyk"}, converted);
  // All four cells show page 1, with inputs 1 and 2 taking turns, so each variant is used twice.
  const std::vector<plan::PlacedCell> cells = {cell_at(0, 1, 1, 0, 0), cell_at(1, 2, 1, 10, 0), cell_at(2, 1, 1, 20, 0),
                                               cell_at(3, 2, 1, 30, 0)};
  ASSERT_TRUE(f.writer.append_sheet_page(sheet_with(cells), f.blobs, core::Side::Front));
  // A multiset keeps duplicates, so a form embedded twice with equal bytes would make the
  // comparison fail.
  std::multiset<std::string> forms;
  std::size_t fonts = 0;
  for (const auto& [id, object] : f.writer.document().objects()) {
    if (const pdf::Stream* stream = object.as_stream(); stream && stream->dict.contains("Subtype")) {
      forms.insert(std::string(stream->bytes()));
    }
    if (const pdf::Dictionary* dict = object.as_dictionary(); dict && dict->contains("Self")) ++fonts;
  }
  EXPECT_EQ(forms, (std::multiset<std::string>{"0 0 0 1 k 0 0 200 100 re f", "0 g 0 0 200 100 re f"}));
  EXPECT_EQ(fonts, 2u);
  EXPECT_EQ(f.content(0),
            "q\n1 0 0 1 0 0 cm\n/Xobj_0 Do\nQ\nq\n1 0 0 1 10 0 cm\n/Xobj_1 Do\nQ\nq\n1 0 0 1 20 0 "
            "cm\n/Xobj_0 Do\nQ\nq\n1 0 0 1 30 0 cm\n/Xobj_1 Do\nQ");
}
// The duplex shift moves the cells and the overlay of a back side, but leaves its printer's marks
// in place; the front is not shifted at all. The order on the page is cells, then marks, then
// overlay.
TEST(PdfWriter, ShiftsBackSidesButNotTheirMarks) {
  WriterOptions options;
  options.duplex_shift = {1.5, -2};
  Fixture f(options);
  const SheetOverlay overlay{"FRONT", "BACK", {}, {}};
  plan::PlannedSheet sheet = sheet_with({cell_at(0, 1, 1, 0, 0)}, {cell_at(0, 1, 2, 0, 0)});
  sheet.marks_back = testing::slug("B", 5, 5);
  ASSERT_TRUE(f.writer.append_sheet_page(sheet, f.blobs, core::Side::Front, &overlay));
  ASSERT_TRUE(f.writer.append_sheet_page(sheet, f.blobs, core::Side::Back, &overlay));
  // On the front the overlay text follows the cells directly, with no q/Q or matrix around it.
  EXPECT_EQ(f.content(0), "q\n1 0 0 1 0 0 cm\n/Xobj_0 Do\nQ\nFRONT");
  std::string back = f.content(1);
  // The shift is an outer q/cm around all cells, and each cell keeps its own matrix within it. The
  // second Q closes the shift before the mark layer opens, which is what keeps the marks
  // unshifted.
  EXPECT_TRUE(back.starts_with("q\n1 0 0 1 1.5 -2 cm\nq\n1 0 0 1 0 0 cm\n/Xobj_1 Do\nQ\nQ\n/OC /Slug_Line BDC\nBT"))
      << back;
  // The overlay comes after that Q, so it needs the shift applied again in a group of its own.
  EXPECT_TRUE(back.ends_with("EMC\n\n\nq 1 0 0 1 1.5 -2 cm\nBACK\nQ")) << back;
  // The slug line is text, so the page must carry a Font resource for it.
  EXPECT_TRUE(f.resources(1).contains("Font"));
}

TEST(PdfWriter, ClipsEachCellToItsTrimGrownByItsEffectiveBleed) {
  Fixture f;
  plan::PlacedCell cell = cell_at(0, 1, 1, 0, 0, {10, 20, 100, 50});
  cell.trim_rect_pt = {13, 23, 94, 44};
  cell.effective_bleed = {1, 2, 3, 4};  // top, right, bottom, left
  ASSERT_TRUE(f.writer.append_sheet_page(sheet_with({cell}), f.blobs, core::Side::Front));
  // The clip grows from the trim rectangle, not from the cell's placement: x = 13 - 4 = 9, y = 23
  // - 3 = 20, width = 94 + 4 + 2 = 100, height = 44 + 3 + 1 = 48. Four different bleeds expose any
  // swapped sides.
  EXPECT_TRUE(f.content(0).starts_with("q\n9 20 100 48 re\nW\nn\n")) << f.content(0);
}

// Layers are grouped by display name, not by kind: cut lines and folds both land in "Cut Marks".
// Three layers on each of two sheets therefore make two groups in the whole document.
TEST(PdfWriter, PutsMarkLayersIntoSharedOptionalContentGroups) {
  Fixture f;
  plan::PlannedSheet sheet = sheet_with({});
  plan::SheetMarks marks = testing::slug("A", 1, 1);
  marks.layers.push_back(plan::MarkLayer{plan::MarkLayerKind::CutLines, {}});
  marks.layers.push_back(plan::MarkLayer{plan::MarkLayerKind::Fold, {}});  // a second "Cut Marks" layer
  sheet.marks_front = marks;
  ASSERT_TRUE(f.writer.append_sheet_page(sheet, f.blobs, core::Side::Front));
  ASSERT_TRUE(f.writer.append_sheet_page(sheet, f.blobs, core::Side::Front));
  const pdf::Dictionary& properties = *f.resources(0).get("Properties")->as_dictionary();
  EXPECT_EQ(properties.size(), 2u);
  // Equal references on both pages mean that a viewer switches the layer for all sheets at once.
  EXPECT_EQ(*properties.get("Cut_Marks"), *f.resources(1).get("Properties")->as_dictionary()->get("Cut_Marks"));
  EXPECT_EQ(f.writer.layer_group_ids().size(), 2u);
  // The newline that separates cells from marks is there even when the sheet has no cells.
  EXPECT_TRUE(f.content(0).starts_with("\n/OC /Slug_Line BDC\n")) << f.content(0);
}

// PDF/X-1a rests on a PDF version older than optional content, so the marks are drawn without BDC
// wrappers, Properties or groups. The second half covers two ways an append fails because of its
// marks.
TEST(PdfWriter, WritesPdfX1aMarksWithoutLayersAndRefusesMarksInGray) {
  WriterOptions options;
  options.flavour = core::PdfFlavour::PdfX1a;
  Fixture f(options);
  plan::PlannedSheet sheet = sheet_with({});
  sheet.marks_front = testing::slug("A", 1, 1);
  ASSERT_TRUE(f.writer.append_sheet_page(sheet, f.blobs, core::Side::Front));
  EXPECT_EQ(f.content(0).find("BDC"), std::string::npos);
  EXPECT_FALSE(f.resources(0).contains("Properties"));
  EXPECT_TRUE(f.writer.layer_group_ids().empty());

  f.writer.set_output_family(OutputFamily::Gray);
  // A gray family alone is no error; the append is refused only when the sheet has marks to draw.
  EXPECT_TRUE(f.writer.append_sheet_page(sheet_with({}), f.blobs, core::Side::Front));
  EXPECT_EQ(f.writer.append_sheet_page(sheet, f.blobs, core::Side::Front).error().message(),
            "pdf: print marks cannot be drawn for a gray output family");
  // Replaces the mark drawing with one that fails, to show that its plain string is wrapped with
  // the sheet and side.
  Fixture failing(WriterOptions{},
                  [](const plan::SheetMarks&, bool, GlyphSet&)
                      -> std::expected<std::vector<ContentLayer>, std::string> { return std::unexpected("bad mark"); });
  EXPECT_EQ(failing.writer.append_sheet_page(sheet, failing.blobs, core::Side::Front).error().message(),
            "pdf: sheet 1 front: marks: bad mark");
}

TEST(PdfWriter, BoxesFollowTheSheetOrTheOverrideForOnePage) {
  WriterOptions options;
  options.sheet_size_pt = {500, 300};
  options.bleed_extent = {.top = 3, .right = 2, .bottom = 4, .left = 1};
  Fixture f(options);
  // The first two numbers are the page size; the other four are the trim box as two corners. The
  // first append uses the override up, and the second falls back to the sheet size in the options.
  f.writer.set_page_box_override(PageBoxOverride{600, 400, 10, 20, 590, 380});
  ASSERT_TRUE(f.writer.append_sheet_page(sheet_with({}), f.blobs, core::Side::Front));
  ASSERT_TRUE(f.writer.append_sheet_page(sheet_with({}), f.blobs, core::Side::Front));
  // Uses real_operand for the expected numbers so that they take the same form as those the writer
  // stores.
  auto box = [](double a, double b, double c, double d) {
    return pdf::Object(pdf::Array{real_operand(a), real_operand(b), real_operand(c), real_operand(d)});
  };
  EXPECT_EQ(*f.page(0).get("TrimBox"), box(10, 20, 590, 380));
  EXPECT_EQ(*f.page(0).get("BleedBox"), box(0, 0, 600, 400));
  EXPECT_EQ(*f.page(1).get("MediaBox"), box(0, 0, 500, 300));
  // Without an override the bleed box is the sheet grown by the bleed extent: left 0 - 1, bottom 0
  // - 4, right 500 + 2, top 300 + 3. It may reach beyond the media box.
  EXPECT_EQ(*f.page(1).get("BleedBox"), box(-1, -4, 502, 303));
  // A sheet with nothing to draw still yields a page, with empty content and empty resources.
  EXPECT_EQ(f.content(1), "");
  EXPECT_TRUE(f.resources(1).empty());
}

// Walks through the lookup in the order it fails: no paths at all, then this input missing, then
// no blob for its page. Each step repairs the previous cause, and the message prefix stays the
// same.
TEST(PdfWriter, NamesTheCellThatCannotBeDrawn) {
  PdfWriter bare(WriterOptions{});
  EmbeddedInputs none;
  plan::PlannedSheet sheet = sheet_with({cell_at(4, 1, 2, 0, 0)});
  std::string cell = "pdf: cell 4 on sheet 1 (front): input " + id_of(1).to_string() + " page 2: ";
  EXPECT_EQ(bare.append_sheet_page(sheet, none, core::Side::Front).error().message(),
            cell + "writer has no input paths (call set_input_paths)");
  bare.set_input_paths({{id_of(2), "b.pdf"}});
  EXPECT_EQ(bare.append_sheet_page(sheet, none, core::Side::Front).error().message(),
            cell + "input is not registered with the writer");
  bare.set_input_paths({{id_of(1), "a.pdf"}});
  EXPECT_EQ(bare.append_sheet_page(sheet, none, core::Side::Front).error().message(),
            cell + "no embedded blob for this page");
  // A failed append leaves no page behind, so the three attempts add nothing.
  EXPECT_TRUE(bare.page_ids().empty());
}

// The job name wins before the path is looked at: "/" has no file name, yet the call succeeds.
// Otherwise only the last extension is removed, and a leading dot does not start an extension, so
// ".pdf" stays whole.
TEST(DocumentTitle, UsesTheJobNameElseTheFileStem) {
  WriterOptions named;
  named.title = "Job";
  EXPECT_EQ(document_title(named, "/").value(), "Job");
  struct Case {
    const char* path;
    const char* title;
  };
  for (const Case& c :
       {Case{"/out/.pdf", ".pdf"}, Case{"/out/report.final.pdf", "report.final"}, Case{"/out/report", "report"}}) {
    EXPECT_EQ(document_title({}, c.path).value(), c.title);
  }
  EXPECT_EQ(document_title({}, "/out/..").error().message(), "pdf: cannot derive a document title from /out/..");
}

}  // namespace
}  // namespace folv::sheet
