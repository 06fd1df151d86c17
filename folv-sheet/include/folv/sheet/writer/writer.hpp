// The output document of one export: one page per sheet side, each source page a
// form object shared by every cell that shows it, the automatic bleed fill, the
// marks in optional-content layers and the data-merge overlays.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folv/core/bleed.hpp"
#include "folv/core/color_enums.hpp"
#include "folv/core/error.hpp"
#include "folv/core/id.hpp"
#include "folv/core/replies.hpp"
#include "folv/io/atomic_file.hpp"
#include "folv/pdf/document.hpp"
#include "folv/pdf/serializer.hpp"
#include "folv/plan/plan.hpp"
#include "folv/plan/sheet_marks.hpp"
#include "folv/sheet/glyph_set.hpp"
#include "folv/sheet/marks/optional_content.hpp"
#include "folv/sheet/pages/xobject.hpp"
#include "folv/sheet/pdfx/output_intent.hpp"
#include "folv/sheet/pdfx/pdfx_meta.hpp"
#include "folv/sheet/writer/duplex_shift.hpp"
#include "folv/sheet/writer/sheet_overlay.hpp"
#include "folv/sheet/writer/writer_utils.hpp"

namespace folv::sheet {

// The colour family of the output profile; it picks the colours of the marks.
enum class OutputFamily { Gray, Rgb, Cmyk };

struct WriterOptions {
  // The job's name; when empty the title comes from the output file name.
  std::string title;
  core::Size sheet_size_pt;
  core::Bleed bleed_extent;  // how far the BleedBox reaches past the sheet
  // Applied to back sides.
  DuplexShift duplex_shift;
  core::PdfFlavour flavour = core::PdfFlavour::Pdf17;
  core::AutoBleed auto_bleed = core::AutoBleed::None;
  // Set for the file of a cover sheet: its information dictionary carries the spine
  // width as /SpineWidthMm.
  std::optional<double> spine_width_mm;
};

// The boxes of the next appended page in place of the sheet's own.
struct PageBoxOverride {
  double media_width = 0;
  double media_height = 0;
  double trim_x0 = 0;
  double trim_y0 = 0;
  double trim_x1 = 0;
  double trim_y1 = 0;
};

struct RegisteredXObject {
  std::string name;  // "Xobj_{}"
  pdf::ObjectId id;
  double width = 0;
  double height = 0;
};

// One input page as embedded: its stored file, its page from 1 and its conversion
// variant (empty when its colours stay as they are).
struct EmbeddedKey {
  std::filesystem::path path;
  std::uint64_t page = 0;
  std::string variant;
  friend auto operator<=>(const EmbeddedKey&, const EmbeddedKey&) = default;
};

// The form object of every input page a plan places.
using EmbeddedInputs = std::map<EmbeddedKey, XObjectBlob>;

// Makes the form object of an input page when a writer first shows the page.
class FormProvider {
 public:
  virtual ~FormProvider() = default;
  virtual std::expected<XObjectBlob, core::CoreError> form(const EmbeddedKey& key) = 0;
};

// Draws one side's marks: per mark layer its content and its layer name, adding the
// glyphs its texts use to the set. `rgb` picks RGB mark colours, else CMYK. The
// error is the display text of the drawing's failure.
using MarkDrawing = std::function<std::expected<std::vector<ContentLayer>, std::string>(const plan::SheetMarks& marks,
                                                                                        bool rgb, GlyphSet& glyphs)>;

// "1.7", "1.4" or "1.6" by flavour.
std::string_view pdf_version(core::PdfFlavour flavour);
// A classic table for PDF/X-1a, a cross-reference stream otherwise.
pdf::WriteOptions write_options(core::PdfFlavour flavour);
// An empty document of that version.
pdf::Document new_document_with_version(std::string_view version);

// The options' title when not empty, else the stem of the path's file name.
std::expected<std::string, core::CoreError> document_title(const WriterOptions& options,
                                                           const std::filesystem::path& path);

// Completes a document around its pages: the catalogue with /OutputIntents (when `intent`
// is set), /OCProperties of `groups` (those in `hidden` listed off) and the metadata of
// `meta`, stored as the trailer's /Root, and the page tree at `pages` over `kids`, which
// the document does not hold: the serializer spells it from `kids` (8 bytes a page
// instead of an object's 56), which must outlive it.
pdf::SpelledObject complete_document(pdf::Document& document, pdf::ObjectId pages, const std::vector<pdf::ObjectId>& kids,
                       std::optional<pdf::ObjectId> intent, std::vector<pdf::ObjectId> groups,
                       const std::set<pdf::ObjectId>& hidden, core::PdfFlavour flavour, const PdfxMeta& meta);

class PdfWriter {
 public:
  explicit PdfWriter(WriterOptions options, MarkDrawing draw_marks = {});

  void set_input_paths(std::map<core::InputId, std::filesystem::path> paths) {
    input_paths_ = std::move(paths);
    input_sources_.clear();
  }
  // The conversion variant of each converted input; the others' pages are looked up as loaded.
  void set_input_variants(std::map<core::InputId, std::string> variants) {
    input_variants_ = std::move(variants);
    input_sources_.clear();
  }
  void set_output_family(OutputFamily family) { output_family_ = family; }
  void set_output_intent(std::optional<OutputIntentProfile> intent) { output_intent_ = std::move(intent); }
  void set_page_box_override(std::optional<PageBoxOverride> boxes) { page_box_override_ = boxes; }

  // From now on every page that append_sheet_page makes is written into the file that
  // `finish` or `save` completes at `path` as soon as it is made, so that the writer keeps
  // of a page only its id. Pages added through document() stay in the document.
  std::expected<void, core::CoreError> write_pages_to(const std::filesystem::path& path);

  // The blob's form object, made on first use of its (source path, page, variant) and
  // written into the page file at once when there is one; objects of one source file
  // and variant are copied once for the whole document.
  std::expected<RegisteredXObject, core::CoreError> register_xobject(XObjectBlob blob);

  // Appends the page of one side of `sheet`, with that side's data-merge overlay drawn
  // over its cells and marks when there is one. A page not shown before, or forgotten
  // since, has its form made by `forms`.
  std::expected<void, core::CoreError> append_sheet_page(const plan::PlannedSheet& sheet, FormProvider& forms,
                                                         core::Side side, const SheetOverlay* overlay = nullptr);
  // The same with the forms of `blobs`.
  std::expected<void, core::CoreError> append_sheet_page(const plan::PlannedSheet& sheet, const EmbeddedInputs& blobs,
                                                         core::Side side, const SheetOverlay* overlay = nullptr);

  // No later page shows `page`: its form is forgotten (one that did show it would make
  // it anew). The objects its form shares with other forms stay shared.
  void forget_form(const plan::PageRef& page);

  // The object id of the mark font, reserved on first use; the glyphs join the
  // document's set.
  pdf::ObjectId mark_font_id(const GlyphSet& glyphs);

  // The width of `text` in the mark font at `size_pt`; NaN when it cannot be measured.
  static double slug_text_width(std::string_view text, double size_pt);

  // Saves the document to `path` under the title of document_title.
  std::expected<void, core::CoreError> finish(const std::filesystem::path& path) &&;
  std::expected<void, core::CoreError> save(const std::filesystem::path& path, std::string title) &&;
  // Completes the file that write_pages_to began at `path` under `title`, written whole
  // but not yet moved onto its path: the file's commit does that, so that several files
  // can be completed before any of them replaces its target.
  std::expected<io::AtomicFile, core::CoreError> complete_page_file(const std::filesystem::path& path,
                                                                     std::string title) &&;
  // Gives up the file that write_pages_to began (a cancelled export): its temporary file is
  // removed, or named in the error where it stays (AtomicFile::abandon), and later pages
  // fail. Nothing without one.
  std::expected<void, io::IoError> abandon_page_file();

  // Embeds the reserved mark font under its id; nothing when no text was drawn.
  std::expected<void, core::CoreError> finish_font();

  // For the pages and files built on the writer's state.
  const WriterOptions& options() const { return options_; }
  pdf::Document& document() { return doc_; }
  const pdf::Document& document() const { return doc_; }
  pdf::ObjectId pages_id() const { return pages_id_; }
  const std::vector<pdf::ObjectId>& page_ids() const { return page_ids_; }
  void append_page(pdf::ObjectId page) { page_ids_.push_back(page); }
  // The next number of the "Xobj_{}" and "ProofImg_{}" names.
  std::uint64_t take_xobject_number() { return xobject_counter_++; }
  const std::optional<OutputIntentProfile>& output_intent() const { return output_intent_; }
  // The optional-content group of every layer name met, in name order.
  std::vector<pdf::ObjectId> layer_group_ids() const;
  std::chrono::system_clock::time_point created() const { return created_; }
  // For files of one export that carry the same creation time.
  void set_created(std::chrono::system_clock::time_point created) { created_ = created; }

 private:
  // Notes `copy`, stored under `id`, when it is an input's optional-content group.
  void note_input_group(const pdf::Object& copy, pdf::ObjectId id, bool hidden);
  // Writes the side's cells into `text`, naming their forms in `xobjects`.
  std::expected<void, core::CoreError> cell_operations(const plan::PlannedSheet& sheet, FormProvider& forms,
                                                       core::Side side, pdf::Dictionary& xobjects, ContentText& text);
  // The key of a placed page's form; none when the input is not the writer's.
  std::optional<EmbeddedKey> form_key(const plan::PageRef& page) const;
  // A number for an object made now and stored later, with store_object.
  pdf::ObjectId reserve_object();
  // Stores an object of the output: in the document, or at once into the page file.
  std::expected<void, core::CoreError> store_object(pdf::ObjectId id, const pdf::Object& object);
  std::expected<std::string, core::CoreError> marks_content(const plan::PlannedSheet& sheet, core::Side side,
                                                            GlyphSet& glyphs, pdf::Dictionary& properties);
  pdf::Dictionary page_boxes();
  // Stores a page's object in the document, or writes it at once into the page file.
  std::expected<pdf::ObjectId, core::CoreError> add_page_object(pdf::Object object);
  bool is_shifted(core::Side side) const;
  // Embeds the font and the output intent and completes the document under `title`: the
  // page tree is to be written with it.
  std::expected<pdf::SpelledObject, core::CoreError> complete(std::string title);

  WriterOptions options_;
  MarkDrawing draw_marks_;
  std::optional<PageBoxOverride> page_box_override_;
  pdf::Document doc_;
  std::vector<pdf::ObjectId> page_ids_;
  std::optional<OutputIntentProfile> output_intent_;
  // A registered form, named "Xobj_{number}".
  struct Form {
    pdf::ObjectId id;
    std::uint64_t number = 0;
    double width = 0;
    double height = 0;
  };
  // What is registered of one source file and variant.
  struct SourceForms {
    // The form of each page.
    std::map<std::uint64_t, Form> pages;
    // The form of each page object listed more than once.
    std::map<pdf::ObjectId, Form> listed;
    // The output id of each source object copied.
    std::map<pdf::ObjectId, pdf::ObjectId> imported;
  };
  std::map<std::pair<std::filesystem::path, std::string>, SourceForms> sources_;
  // The entry of sources_ of each input met, so that a cell finds it without comparing paths.
  std::map<core::InputId, SourceForms*> input_sources_;
  SourceForms& source_forms(const std::filesystem::path& path, const std::string& variant);
  // The entry of the input's file and variant; none when the input is not the writer's.
  SourceForms* input_forms(const core::InputId& input);
  // Registers `blob` under `source`, taking its dictionary.
  std::expected<RegisteredXObject, core::CoreError> register_xobject(XObjectBlob& blob, SourceForms& source);
  // The marks of the last front and the last back drawn, and what they drew.
  struct DrawnMarks {
    plan::SheetMarks marks;
    bool rgb = false;
    std::vector<ContentLayer> layers;
    GlyphSet glyphs;
  };
  std::array<std::optional<DrawnMarks>, 2> last_marks_;
  std::map<std::string, pdf::ObjectId> ocg_registry_;
  // The inputs' optional-content groups copied so far, and those of them not printed.
  std::vector<pdf::ObjectId> input_groups_;
  std::set<pdf::ObjectId> hidden_groups_;
  pdf::ObjectId pages_id_;
  std::uint64_t xobject_counter_ = 0;
  std::optional<std::map<core::InputId, std::filesystem::path>> input_paths_;
  std::map<core::InputId, std::string> input_variants_;
  GlyphSet used_glyphs_;
  std::optional<pdf::ObjectId> font_id_;
  // The sRGB profile of /DefaultRGB, stored on first use.
  std::optional<pdf::ObjectId> default_rgb_id_;
  std::chrono::system_clock::time_point created_;
  OutputFamily output_family_ = OutputFamily::Cmyk;
  // The file the pages go to as they are made; the file is on the heap because the
  // serializer's sink holds it.
  struct PageFile {
    std::filesystem::path path;
    std::unique_ptr<io::AtomicFile> file;
    pdf::IncrementalSerializer serializer;
  };
  std::optional<PageFile> page_file_;
};

}  // namespace folv::sheet
