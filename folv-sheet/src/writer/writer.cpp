/*
 * Builds the output PDF one sheet side at a time: source pages become form XObjects that cells
 * draw by name, followed by marks and an overlay. A form and the objects it needs are imported
 * once per source file and variant and then shared by later sheets. After write_pages_to, page
 * objects go straight to the file under numbers reserved in doc_; before it, they stay in doc_.
 * The page tree and the mark font get their numbers early and their contents in complete, when the
 * pages and glyphs are known. Completing is the last step for a writer.
 */
#include "folv/sheet/writer/writer.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "folv/pdf/syntax.hpp"
#include "folv/sheet/builtin_font.hpp"
#include "folv/sheet/marks/mark_drawing.hpp"
#include "folv/sheet/pdfx/default_rgb.hpp"
#include "folv/sheet/writer/writer_utils.hpp"
#include "log_targets.hpp"
#include "writer/bleed_fill.hpp"

namespace folv::sheet {
namespace {

// The name by which page content selects the mark font. The proof page spells out the same name
// itself, so the two must change together.
constexpr std::string_view kMarkFontResource = "MF1";

core::CoreError pdf_error(std::string text) { return core::CoreError::pdf(std::move(text)); }

std::string_view side_name(core::Side side) { return side == core::Side::Front ? "front" : "back"; }

// The text of a PDF error without its "pdf: ", else the message.
std::string error_text(const core::CoreError& error) {
  if (const auto* pdf = std::get_if<core::CoreError::Pdf>(&error.detail())) return pdf->text;
  return error.message();
}

pdf::Object real_box(double x0, double y0, double x1, double y1) {
  return pdf::Array{real_operand(x0), real_operand(y0), real_operand(x1), real_operand(y1)};
}

// Whether two sides' marks draw the same bytes: every number the same to the bit (0 and
// -0 are written apart), no spot colour (which draws nothing but a refusal). A field added
// to an item is to be compared here: the sizes below stop the build until it is.
namespace item = plan::mark_item;
static_assert(sizeof(item::Line) == 5 * sizeof(double) + sizeof(core::MarkColor) + sizeof(std::optional<std::array<double, 2>>));
static_assert(sizeof(item::Circle) == 4 * sizeof(double) + sizeof(core::MarkColor));
static_assert(sizeof(item::Patch) == sizeof(core::Rect) + sizeof(std::array<double, 4>));
static_assert(sizeof(item::Text) == 4 * sizeof(double) + sizeof(std::string) + sizeof(core::MarkColor));

// Unlike ==, this also matches a NaN with another of the same bits, so that marks holding one can
// still be found equal.
bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Only the alternative is compared, so an alternative that carries values would need them compared
// here. A spot colour is not even equal to itself: marks with one go to the drawing function each
// time, and its refusal is reported again.
bool same(const core::MarkColor& a, const core::MarkColor& b) {
  return a.index() == b.index() && !std::holds_alternative<core::mark_color::Spot>(a);
}

bool same(const item::Line& a, const item::Line& b) {
  return same(a.x0, b.x0) && same(a.y0, b.y0) && same(a.x1, b.x1) && same(a.y1, b.y1) &&
         same(a.weight_pt, b.weight_pt) && same(a.color, b.color) && a.dash.has_value() == b.dash.has_value() &&
         (!a.dash || (same((*a.dash)[0], (*b.dash)[0]) && same((*a.dash)[1], (*b.dash)[1])));
}

bool same(const item::Circle& a, const item::Circle& b) {
  return same(a.cx, b.cx) && same(a.cy, b.cy) && same(a.r, b.r) && same(a.weight_pt, b.weight_pt) &&
         same(a.color, b.color);
}

bool same(const item::Patch& a, const item::Patch& b) {
  return same(a.rect.x, b.rect.x) && same(a.rect.y, b.rect.y) && same(a.rect.w, b.rect.w) &&
         same(a.rect.h, b.rect.h) && std::ranges::equal(a.cmyk, b.cmyk, [](double x, double y) { return same(x, y); });
}

bool same(const item::Text& a, const item::Text& b) {
  return same(a.x, b.x) && same(a.y, b.y) && a.text == b.text && same(a.font_size_pt, b.font_size_pt) &&
         same(a.color, b.color) && same(a.rotation_deg, b.rotation_deg);
}

// The index is compared first, so std::get in the visitor asks for the alternative that b really
// holds and cannot throw.
bool same(const plan::MarkItem& a, const plan::MarkItem& b) {
  return a.index() == b.index() && std::visit(
                                       [&](const auto& x) {
                                         using Item = std::decay_t<decltype(x)>;
                                         return same(x, std::get<Item>(b));
                                       },
                                       a);
}

// Order counts as well as content: the same layers or items in another order are different marks,
// because they paint over each other differently.
bool same(const plan::SheetMarks& a, const plan::SheetMarks& b) {
  return std::ranges::equal(a.layers, b.layers, [](const plan::MarkLayer& x, const plan::MarkLayer& y) {
    return x.kind == y.kind &&
           std::ranges::equal(x.items, y.items, [](const auto& i, const auto& j) { return same(i, j); });
  });
}

}  // namespace

std::string_view pdf_version(core::PdfFlavour flavour) {
  switch (flavour) {
    case core::PdfFlavour::PdfX1a: return "1.4";
    case core::PdfFlavour::PdfX4: return "1.6";
    case core::PdfFlavour::Pdf17: break;
  }
  return "1.7";
}

// PDF 1.4, the version used for PDF/X-1a, has no cross-reference streams, so that flavour needs
// the classic table.
pdf::WriteOptions write_options(core::PdfFlavour flavour) {
  return {flavour == core::PdfFlavour::PdfX1a ? pdf::XrefForm::Table : pdf::XrefForm::Stream, true};
}

pdf::Document new_document_with_version(std::string_view version) {
  pdf::Document document;
  document.version = std::string(version);
  return document;
}

// A title set in the options wins. Otherwise the file name is used without its last extension:
// "job.final.pdf" gives "job.final", while ".pdf" stays whole because its dot comes first. A path
// that ends without a file name is an error.
std::expected<std::string, core::CoreError> document_title(const WriterOptions& options,
                                                           const std::filesystem::path& path) {
  if (!options.title.empty()) return options.title;
  std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(pdf_error(fmt::format("cannot derive a document title from {}", path.string())));
  }
  std::string text = core::text::utf8_lossy(name.native());
  auto dot = text.rfind('.');
  if (dot != std::string::npos && dot != 0) text.resize(dot);
  return text;
}

// Adds the catalog and metadata to the document, but hands the page tree back as an object spelled
// out on request, under the number that the pages already name as their parent.
pdf::SpelledObject complete_document(pdf::Document& document, pdf::ObjectId pages,
                                     const std::vector<pdf::ObjectId>& kids, std::optional<pdf::ObjectId> intent,
                                     std::vector<pdf::ObjectId> groups, const std::set<pdf::ObjectId>& hidden,
                                     core::PdfFlavour flavour, const PdfxMeta& meta) {
  pdf::Dictionary catalog{{"Type", pdf::Object::name("Catalog")}, {"Pages", pdf::Object(pages)}};
  if (intent) catalog.set("OutputIntents", pdf::Array{pdf::Object(*intent)});
  add_optional_content_properties(catalog, std::move(groups), hidden);
  write_pdfx_metadata(document, catalog, flavour, meta);
  document.trailer.set("Root", pdf::Object(document.add(std::move(catalog))));
  // The function keeps a reference to kids, not a copy: the vector must live, unchanged, until the
  // returned object has been written.
  return {pages, [&kids](std::string& out) {
            out += "<</Type /Pages /Kids ";
            pdf::syntax::append_references(out, kids);
            out += " /Count ";
            pdf::syntax::append_integer(out, static_cast<std::int64_t>(kids.size()));
            out += ">>";
            return true;
          }};
}

// doc_ takes its version from options_, so options_ must stay declared before it in the class. An
// empty drawing function is replaced by mark_drawing().
PdfWriter::PdfWriter(WriterOptions options, MarkDrawing draw_marks)
    : options_(std::move(options)),
      draw_marks_(draw_marks ? std::move(draw_marks) : mark_drawing()),
      doc_(new_document_with_version(pdf_version(options_.flavour))),
      created_(std::chrono::system_clock::now()) {
  // Reserved at once, because each sheet page names the page tree as its Parent long before the
  // tree itself is written.
  pages_id_ = pdf::reserve_number(doc_);
}

// Finds or creates the forms of one file and variant. The search uses a pair of references, so
// that a hit copies neither the path nor the string.
PdfWriter::SourceForms& PdfWriter::source_forms(const std::filesystem::path& path, const std::string& variant) {
  if (auto found = sources_.find(std::pair<const std::filesystem::path&, const std::string&>(path, variant));
      found != sources_.end()) {
    return found->second;
  }
  return sources_[{path, variant}];
}

// Null means that no paths are set or that the input is not among them. Two inputs with the same
// path and variant get the same SourceForms and so share their forms. Once found, an input is
// answered from input_sources_ without another look at its path.
PdfWriter::SourceForms* PdfWriter::input_forms(const core::InputId& input) {
  if (auto found = input_sources_.find(input); found != input_sources_.end()) return found->second;
  if (!input_paths_) return nullptr;
  auto path = input_paths_->find(input);
  if (path == input_paths_->end()) return nullptr;
  const auto variant = input_variants_.find(input);
  SourceForms& forms = source_forms(path->second, variant == input_variants_.end() ? std::string() : variant->second);
  // The address of the entry in sources_ is kept, so sources_ must be a container whose elements
  // stay in place when others are added.
  input_sources_.emplace(input, &forms);
  return &forms;
}

std::expected<RegisteredXObject, core::CoreError> PdfWriter::register_xobject(XObjectBlob blob) {
  return register_xobject(blob, source_forms(blob.source_path, blob.variant));
}

// Uses up the blob's dictionary when the page is new, and returns the existing form when it is
// not. The order below matters: numbers are given out for the blob's objects first, then the
// copies are stored, then the form that refers to them.
std::expected<RegisteredXObject, core::CoreError> PdfWriter::register_xobject(XObjectBlob& blob, SourceForms& source) {
  auto& forms = source.pages;
  auto registered_form = [](const Form& form) {
    return RegisteredXObject{fmt::format("Xobj_{}", form.number), form.id, form.width, form.height};
  };
  if (auto found = forms.find(blob.page); found != forms.end()) return registered_form(found->second);
  // Different page numbers can stand for the same listed page. They share one form, and the second
  // number is entered too, so that the next lookup finds it directly.
  if (blob.listed_page) {
    if (auto found = source.listed.find(*blob.listed_page); found != source.listed.end()) {
      forms.emplace(blob.page, found->second);
      return registered_form(found->second);
    }
  }

  IdMap map;
  std::vector<const std::pair<pdf::ObjectId, SharedObject>*> copies;
  auto& imported = source.imported;
  for (const auto& entry : blob.objects) {
    if (entry.first == kDefaultRgbProfileId) {
      // One profile serves the forms of every source file.
      if (!default_rgb_id_) default_rgb_id_ = doc_.add(*entry.second);
      map.emplace(entry.first, *default_rgb_id_);
      continue;
    }
    // An object that an earlier page of this source brought in keeps its output number and is not
    // copied again: a font shared by two pages is stored once, and both forms refer to it. Numbers
    // for the whole blob are settled before the first copy is renumbered, since objects may refer
    // to later ones or to each other in a circle.
    auto [id, inserted] = imported.try_emplace(entry.first, pdf::ObjectId{});
    if (inserted) {
      id->second = reserve_object();
      copies.push_back(&entry);
    }
    map.emplace(entry.first, id->second);
  }
  // Each copy goes into the page file as soon as it is made, when there is one.
  for (const auto* entry : copies) {
    // The blob's object is shared, so references are renumbered in a copy.
    pdf::Object copy = *entry->second;
    // The binary search needs groups_off in ascending order.
    note_input_group(copy, map.at(entry->first), std::ranges::binary_search(blob.groups_off, entry->first));
    renumber_references(copy, map);
    if (auto stored = store_object(map.at(entry->first), copy); !stored) return std::unexpected(stored.error());
  }

  pdf::Dictionary dict = std::move(blob.dict);
  for (const auto& entry : std::as_const(dict)) renumber_references(*dict.get(entry.key), map);
  // Added after the renumbering, because these ids are already output numbers and must not go
  // through the map. The objects themselves are stored without renumbering, so they must not refer
  // to objects of the source.
  for (const auto& [name, xobject] : blob.extra_xobjects) {
    const pdf::ObjectId id = reserve_object();
    if (auto stored = store_object(id, xobject); !stored) return std::unexpected(stored.error());
    pdf::Object* resources = dict.get("Resources");
    pdf::Dictionary* resource_dict = resources != nullptr ? resources->as_dictionary() : nullptr;
    pdf::Object* named = resource_dict != nullptr ? resource_dict->get("XObject") : nullptr;
    if (named != nullptr && named->as_dictionary() != nullptr) named->as_dictionary()->set(name, pdf::Object(id));
  }
  // Written at once when the pages are: decoded content is compressed as it goes out,
  // stored content goes out as it came.
  auto form = add_page_object(pdf::Stream::make(std::move(dict), blob.content, false));
  if (!form) return std::unexpected(form.error());
  const Form made{*form, take_xobject_number(), blob.width, blob.height};
  RegisteredXObject registered = registered_form(made);
  if (auto log = writer_log(); log->should_log(spdlog::level::trace)) {
    log->trace("registered XObject name={} w={} h={}", registered.name, core::text::display(blob.width),
               core::text::display(blob.height));
  }
  // Recorded only once the form is stored, so that a failed attempt leaves no entry pointing to a
  // form that does not exist.
  forms.emplace(blob.page, made);
  if (blob.listed_page) source.listed.emplace(*blob.listed_page, made);
  return registered;
}

// The key under which a provider is asked for the page. An input without a recorded variant gets
// an empty one, just as in input_forms, so both lead to the same source.
std::optional<EmbeddedKey> PdfWriter::form_key(const plan::PageRef& page) const {
  if (!input_paths_) return std::nullopt;
  auto path = input_paths_->find(page.input);
  if (path == input_paths_->end()) return std::nullopt;
  const auto variant = input_variants_.find(page.input);
  return EmbeddedKey{path->second, page.page, variant == input_variants_.end() ? std::string() : variant->second};
}

// Drops the page's entry alone. Imported objects stay for other pages, and a form recorded under
// its listed page is found again through that.
void PdfWriter::forget_form(const plan::PageRef& page) {
  if (SourceForms* source = input_forms(page.input)) source->pages.erase(page.page);
}

// Without a page file a null holds the place until store_object replaces it. With one, only the
// number is taken, as the object will not be kept in memory.
pdf::ObjectId PdfWriter::reserve_object() { return page_file_ ? pdf::reserve_number(doc_) : doc_.add(pdf::Null{}); }

// With a page file the object is written at once and is not put into doc_, so it must be final,
// references included, when it comes here.
std::expected<void, core::CoreError> PdfWriter::store_object(pdf::ObjectId id, const pdf::Object& object) {
  if (!page_file_) {
    doc_.set(id, object);
    return {};
  }
  if (auto written = page_file_->serializer.write(id, object, doc_); !written) {
    return std::unexpected(
        pdf_error(fmt::format("cannot save PDF to {}: {}", page_file_->path.string(), written.error().cause())));
  }
  return {};
}

namespace {

// The forms of a map made beforehand.
class HeldForms final : public FormProvider {
 public:
  explicit HeldForms(const EmbeddedInputs& blobs) : blobs_(blobs) {}
  std::expected<XObjectBlob, core::CoreError> form(const EmbeddedKey& key) override {
    auto blob = blobs_.find(key);
    if (blob == blobs_.end()) return std::unexpected(core::CoreError::pdf("no embedded blob for this page"));
    // A copy is returned, because register_xobject moves the dictionary out of the blob it is
    // given, and the map may be asked for the same page again.
    return blob->second;
  }

 private:
  // Only a reference: the map must outlive this object, as it does in append_sheet_page, where the
  // provider lasts for one call.
  const EmbeddedInputs& blobs_;
};

}  // namespace

// Writes the drawing operators for the cells of one side and enters the forms they use in
// xobjects. Hidden cells and cells without a source are only counted. After an error the text may
// stop between a q and its Q, so the caller must drop it, as append_sheet_page does.
std::expected<void, core::CoreError> PdfWriter::cell_operations(const plan::PlannedSheet& sheet, FormProvider& forms,
                                                                core::Side side, pdf::Dictionary& xobjects,
                                                                ContentText& text) {
  const auto& cells = side == core::Side::Front ? sheet.front : sheet.back;
  const DuplexShift& shift = options_.duplex_shift;
  bool shifted = is_shifted(side);
  // The shift encloses the cells of the back alone and is closed before the text ends. The marks
  // are appended after it, so they do not move with the cells.
  if (shifted) {
    text.op("q");
    text.op("cm", {pdf::Object::integer(1), pdf::Object::integer(0), pdf::Object::integer(0), pdf::Object::integer(1),
                   real_operand(shift.x), real_operand(shift.y)});
  }
  std::size_t drawn = 0;
  std::size_t hidden = 0;
  std::size_t no_source = 0;
  for (const plan::PlacedCell& cell : cells) {
    if (cell.hidden) {
      ++hidden;
      continue;
    }
    if (!cell.source) {
      ++no_source;
      continue;
    }
    const plan::PageRef& source = *cell.source;
    auto cell_error = [&](std::string_view reason) {
      return pdf_error(fmt::format("cell {} on sheet {} ({}): input {} page {}: {}", cell.cell_index, sheet.index,
                                   side_name(side), source.input.to_string(), source.page, reason));
    };
    if (!input_paths_) return std::unexpected(cell_error("writer has no input paths (call set_input_paths)"));
    SourceForms* held = input_forms(source.input);
    if (held == nullptr) return std::unexpected(cell_error("input is not registered with the writer"));
    // A page already registered is drawn from its existing form, and the provider is not asked for
    // it.
    std::optional<RegisteredXObject> known;
    if (auto found = held->pages.find(source.page); found != held->pages.end()) {
      known = RegisteredXObject{fmt::format("Xobj_{}", found->second.number), found->second.id, found->second.width,
                                found->second.height};
    }
    if (!known) {
      const std::optional<EmbeddedKey> key = form_key(source);
      auto blob = forms.form(*key);
      if (!blob) return std::unexpected(cell_error(error_text(blob.error())));
      // A form is registered under its own file and variant, as a rule the key's.
      const bool keyed = blob->source_path.native() == key->path.native() && blob->variant == key->variant;
      // A blob that names another file or variant is registered under that source. held then gets
      // no entry for the page, so the provider is asked again next time, and register_xobject
      // finds the form made here.
      auto registered = register_xobject(*blob, keyed ? *held : source_forms(blob->source_path, blob->variant));
      if (!registered) return std::unexpected(registered.error());
      known = std::move(*registered);
    }
    const RegisteredXObject& form = *known;
    xobjects.set(form.name, pdf::Object(form.id));
    // The page and its bleed fill show its trim and its effective bleed, never more: a
    // page's own bleed would otherwise print over its neighbour's trim.
    const core::Rect& t = cell.trim_rect_pt;
    // A cell whose trim has no area is drawn without a clip, since an empty clip would hide it
    // altogether. Otherwise a trim of 200x300 at 100, 100 with 9 pt of bleed all round is clipped
    // to 218x318 at 91, 91.
    const bool clipped = t.w > 0 && t.h > 0;
    if (clipped) {
      const core::Bleed& e = cell.effective_bleed;
      text.op("q");
      text.op("re", {real_operand(t.x - e.left), real_operand(t.y - e.bottom), real_operand(t.w + e.left + e.right),
                     real_operand(t.h + e.top + e.bottom)});
      // W only marks the path as a clip; n ends the path without painting it, and from there on
      // the clip holds.
      text.op("W");
      text.op("n");
    }
    text.op("q");
    const plan::Transform& m = cell.transform;
    text.op("cm", {real_operand(m.a), real_operand(m.b), real_operand(m.c), real_operand(m.d), real_operand(m.e),
                   real_operand(m.f)});
    text.op("Do", {pdf::Object::name(form.name)});
    text.op("Q");
    const core::Bleed& b = cell.bleed;
    // Written as a negated <= so that a NaN bleed also counts as wanting one.
    bool wants_bleed = !(b.top <= 0) || !(b.right <= 0) || !(b.bottom <= 0) || !(b.left <= 0);
    if (options_.auto_bleed != core::AutoBleed::None && wants_bleed) {
      std::vector<ContentOp> fill;
      // Drawn after the page's own matrix has been undone, because each draw of the fill brings
      // its own, but still inside the clip of the cell.
      append_bleed_fill(form.name, cell, options_.auto_bleed, fill);
      text.ops(fill);
    }
    if (clipped) text.op("Q");
    ++drawn;
  }
  if (shifted) text.op("Q");
  writer_log()->trace("append_sheet_page cell summary side={} sheet_index={} drawn={} hidden={} no_source={}",
                      side_name(side), sheet.index, drawn, hidden, no_source);
  return {};
}

// Returns the marks' operators, or an empty string for a side without marks, and adds the glyphs
// and layer properties that the page's resources must list. A gray output family is refused only
// when there are marks to draw.
std::expected<std::string, core::CoreError> PdfWriter::marks_content(const plan::PlannedSheet& sheet, core::Side side,
                                                                     GlyphSet& glyphs, pdf::Dictionary& properties) {
  const auto& marks = side == core::Side::Front ? sheet.marks_front : sheet.marks_back;
  if (!marks) return std::string();
  if (output_family_ == OutputFamily::Gray) {
    return std::unexpected(pdf_error("print marks cannot be drawn for a gray output family"));
  }
  auto marks_error = [&](std::string_view text) {
    return pdf_error(fmt::format("sheet {} {}: marks: {}", sheet.index, side_name(side), text));
  };
  if (!draw_marks_) return std::unexpected(marks_error("no mark drawing is configured"));
  // The fronts of most jobs' sheets have the same marks, and so have the backs: drawn once.
  const bool rgb = output_family_ == OutputFamily::Rgb;
  // One slot for fronts and one for backs, so that alternating sides do not push each other out.
  std::optional<DrawnMarks>& last = last_marks_[side == core::Side::Front ? 0 : 1];
  // Drawn again when the slot is empty, the colour family has changed or the marks differ in a
  // value that same compares. The slot is emptied first, so an error leaves nothing half valid in
  // it.
  if (!last || last->rgb != rgb || !same(last->marks, *marks)) {
    last.reset();
    GlyphSet used;
    auto drawn = draw_marks_(*marks, rgb, used);
    if (!drawn) return std::unexpected(marks_error(drawn.error()));
    last = DrawnMarks{*marks, rgb, std::move(*drawn), std::move(used)};
  }
  // Needed for reused marks too: a page without glyphs gets no Font resource, and its text would
  // then name a font that the page does not have.
  glyphs.insert(last->glyphs.begin(), last->glyphs.end());
  const std::vector<ContentLayer>& layers = last->layers;
  if (layers.empty()) return std::string();

  std::string content = "\n";
  // Optional content is not allowed in PDF/X-1a, so the layers are joined in order as plain
  // content, without groups or properties.
  if (options_.flavour == core::PdfFlavour::PdfX1a) {
    for (const ContentLayer& layer : layers) content += layer.content;
    return content;
  }
  for (const ContentLayer& layer : layers) {
    if (!layer.name) continue;
    std::string property = property_name(*layer.name);
    if (properties.contains(property)) continue;
    // The registry spans the whole document: a layer name has one group however many pages use it,
    // so that a viewer shows it as one layer. The properties belong to this page and only refer to
    // that group.
    auto [group, inserted] = ocg_registry_.try_emplace(property, pdf::ObjectId{});
    if (inserted) {
      group->second =
          doc_.add(pdf::Dictionary{{"Type", pdf::Object::name("OCG")}, {"Name", pdf::Object::string(*layer.name)}});
    }
    properties.set(property, pdf::Object(group->second));
  }
  content += begin_optional_content(layers);
  return content;
}

// A NaN shift counts as one.
bool PdfWriter::is_shifted(core::Side side) const {
  return side == core::Side::Back && (options_.duplex_shift.x != 0 || options_.duplex_shift.y != 0);
}

pdf::Dictionary PdfWriter::page_boxes() {
  // An override serves one page: the exchange clears it, so the next page goes back to the boxes
  // from the options. This function must therefore be called just once for each page.
  if (auto boxes = std::exchange(page_box_override_, std::nullopt)) {
    pdf::Object media = real_box(0, 0, boxes->media_width, boxes->media_height);
    return pdf::Dictionary{{"MediaBox", media},
                           {"TrimBox", real_box(boxes->trim_x0, boxes->trim_y0, boxes->trim_x1, boxes->trim_y1)},
                           {"BleedBox", media}};
  }
  auto [w, h] = options_.sheet_size_pt;
  const core::Bleed& bleed = options_.bleed_extent;
  return pdf::Dictionary{{"MediaBox", real_box(0, 0, w, h)},
                         {"TrimBox", real_box(0, 0, w, h)},
                         {"BleedBox", real_box(-bleed.left, -bleed.bottom, w + bleed.right, h + bleed.top)}};
}

std::expected<void, core::CoreError> PdfWriter::append_sheet_page(const plan::PlannedSheet& sheet,
                                                                  const EmbeddedInputs& blobs, core::Side side,
                                                                  const SheetOverlay* overlay) {
  HeldForms forms(blobs);
  return append_sheet_page(sheet, forms, side, overlay);
}

// Content is joined in painting order: cells, then marks, then the overlay on top. The contents
// object is stored before the page that refers to it, and the page's number joins page_ids_ last,
// so an error adds no page to the tree.
std::expected<void, core::CoreError> PdfWriter::append_sheet_page(const plan::PlannedSheet& sheet,
                                                                  FormProvider& forms, core::Side side,
                                                                  const SheetOverlay* overlay) {
  pdf::Dictionary xobjects;
  pdf::Dictionary properties;
  ContentText text;
  if (auto drawn = cell_operations(sheet, forms, side, xobjects, text); !drawn) return std::unexpected(drawn.error());
  auto content = std::move(text).take();
  if (!content) return std::unexpected(pdf_error("cannot encode content stream: " + content.error().text()));

  GlyphSet glyphs;
  auto marks = marks_content(sheet, side, glyphs, properties);
  if (!marks) return std::unexpected(marks.error());
  *content += *marks;

  if (overlay != nullptr) {
    const DuplexShift& shift = options_.duplex_shift;
    bool shifted = is_shifted(side);
    bool front = side == core::Side::Front;
    *content += "\n";
    // The overlay moves with the cells on a shifted back. The line breaks keep its operators apart
    // from those before and after it.
    if (shifted) {
      *content += fmt::format("\nq 1 0 0 1 {} {} cm\n", core::text::display(shift.x), core::text::display(shift.y));
    }
    *content += front ? overlay->front : overlay->back;
    if (shifted) *content += "\nQ";
    const GlyphSet& used = front ? overlay->front_glyphs : overlay->back_glyphs;
    glyphs.insert(used.begin(), used.end());
  }

  auto contents = add_page_object(pdf::Stream::make({}, std::move(*content)));
  if (!contents) return std::unexpected(contents.error());
  pdf::Dictionary resources;
  if (!xobjects.empty()) resources.set("XObject", std::move(xobjects));
  // Only pages with text refer to the font. The call also adds this page's glyphs to those
  // embedded at the end.
  if (!glyphs.empty())
    resources.set("Font", pdf::Dictionary{{std::string(kMarkFontResource), pdf::Object(mark_font_id(glyphs))}});
  if (!properties.empty()) resources.set("Properties", std::move(properties));

  pdf::Dictionary page{{"Type", pdf::Object::name("Page")}, {"Parent", pdf::Object(pages_id_)}};
  for (const auto& entry : page_boxes()) page.set(entry.key, entry.value);
  page.set("Contents", pdf::Object(*contents));
  page.set("Resources", std::move(resources));
  auto page_id = add_page_object(std::move(page));
  if (!page_id) return std::unexpected(page_id.error());
  page_ids_.push_back(*page_id);
  writer_log()->trace("appended output page sheet={} use_back={}", sheet.index, side == core::Side::Back);
  return {};
}

// From here on sheet pages and forms are written as they are made, which keeps them out of memory.
// The choice is made once for a writer, and the file must later be completed under this same path.
std::expected<void, core::CoreError> PdfWriter::write_pages_to(const std::filesystem::path& path) {
  if (page_file_) return std::unexpected(pdf_error("the pages are already written to " + page_file_->path.string()));
  auto cannot = [&](const auto& error) {
    return pdf_error(fmt::format("cannot save PDF to {}: {}", path.string(), error.cause()));
  };
  auto file = io::AtomicFile::create(path);
  if (!file) return std::unexpected(cannot(file.error()));
  // Held by pointer so that the file keeps its address while PageFile is moved about, because the
  // serializer's sink was made from that address.
  auto owned = std::make_unique<io::AtomicFile>(std::move(*file));
  auto serializer =
      pdf::IncrementalSerializer::begin(doc_.version, write_options(options_.flavour), pdf::file_sink(*owned));
  if (!serializer) return std::unexpected(cannot(serializer.error()));
  page_file_.emplace(PageFile{path, std::move(owned), std::move(*serializer)});
  return {};
}

// The object is taken as final: with a page file it is written out here, and only its number stays
// behind in doc_.
std::expected<pdf::ObjectId, core::CoreError> PdfWriter::add_page_object(pdf::Object object) {
  if (!page_file_) return doc_.add(std::move(object));
  const pdf::ObjectId id = pdf::reserve_number(doc_);
  if (auto stored = store_object(id, object); !stored) return std::unexpected(stored.error());
  return id;
}

std::vector<pdf::ObjectId> PdfWriter::layer_group_ids() const {
  std::vector<pdf::ObjectId> ids;
  ids.reserve(ocg_registry_.size());
  for (const auto& [name, id] : ocg_registry_) ids.push_back(id);
  return ids;
}

// The inputs' groups join the output's configuration with the state they print in, so
// that every reader leaves out what the input does not print. PDF/X-1a has no optional
// content: there the check leaves such content out of the form.
void PdfWriter::note_input_group(const pdf::Object& copy, pdf::ObjectId id, bool hidden) {
  if (options_.flavour == core::PdfFlavour::PdfX1a) return;
  const pdf::Dictionary* dict = copy.as_dictionary();
  const pdf::Object* type = dict != nullptr ? dict->get("Type") : nullptr;
  if (type == nullptr || type->as_name() != "OCG") return;
  // register_xobject passes only objects it copies for the first time, so a group shared by
  // several pages of a source is listed once.
  input_groups_.push_back(id);
  if (hidden) hidden_groups_.insert(id);
}

// The null stays in doc_ even when pages go to a file, so that finish_font can still replace it.
// Later calls return the same number and only add glyphs.
pdf::ObjectId PdfWriter::mark_font_id(const GlyphSet& glyphs) {
  if (!font_id_) font_id_ = doc_.add(pdf::Null{});
  used_glyphs_.insert(glyphs.begin(), glyphs.end());
  return *font_id_;
}

// NaN stands for a text that cannot be measured. Comparisons with it are false, so a caller has to
// test for it.
double PdfWriter::slug_text_width(std::string_view text, double size_pt) {
  auto face = bundled_font_face();
  if (!face) return std::numeric_limits<double>::quiet_NaN();
  auto width = measure_text_width(**face, text, size_pt);
  return width ? *width : std::numeric_limits<double>::quiet_NaN();
}

// Does nothing when no page asked for the font. Taking the reserved number out of the member also
// keeps a second call from embedding it again.
std::expected<void, core::CoreError> PdfWriter::finish_font() {
  auto reserved = std::exchange(font_id_, std::nullopt);
  if (!reserved) return {};
  auto face = bundled_font_face();
  if (!face) return std::unexpected(pdf_error("cannot embed the mark font: " + face.error().message()));
  auto font = embed_bundled_font(**face, doc_, used_glyphs_);
  if (!font) return std::unexpected(pdf_error("cannot embed the mark font: " + font.error().message()));
  pdf::Object* dict = doc_.find(*font);
  if (dict == nullptr) return std::unexpected(pdf_error("mark font object missing after embedding"));
  // The font was embedded under a number of its own, but the pages already refer to the reserved
  // one, so its dictionary is moved there and the other entry removed.
  pdf::Object moved = std::move(*dict);
  doc_.remove(*font);
  doc_.set(*reserved, std::move(moved));
  return {};
}

std::expected<void, core::CoreError> PdfWriter::finish(const std::filesystem::path& path) && {
  auto title = document_title(options_, path);
  if (!title) return std::unexpected(title.error());
  return std::move(*this).save(path, std::move(*title));
}

// Adds what can only be known after the last page: font, output intent, groups, catalog and
// metadata. The returned page tree refers to page_ids_, so this writer must stay alive and
// unchanged until the tree has been written.
std::expected<pdf::SpelledObject, core::CoreError> PdfWriter::complete(std::string title) {
  if (auto font = finish_font(); !font) return std::unexpected(font.error());
  std::optional<pdf::ObjectId> intent;
  if (output_intent_ && options_.flavour != core::PdfFlavour::Pdf17) {
    auto added = add_output_intent_if(doc_, output_intent_, true);
    if (!added) return std::unexpected(added.error());
    intent = *added;
  }
  std::vector<pdf::ObjectId> groups = layer_group_ids();
  // The groups of the marks come first, followed by those the inputs brought along.
  groups.insert(groups.end(), input_groups_.begin(), input_groups_.end());
  pdf::SpelledObject page_tree =
      complete_document(doc_, pages_id_, page_ids_, intent, std::move(groups), hidden_groups_, options_.flavour,
                        new_pdfx_meta(std::move(title), created_, page_ids_.size()));
  if (options_.spine_width_mm) {
    // The Info dictionary is looked up only now, after complete_document has written the metadata,
    // and it must be an object of its own in doc_. The width is stored as text with three
    // decimals, so 12.5 becomes 12.500.
    const pdf::Object* info = doc_.trailer.get("Info");
    pdf::Object* dict = info != nullptr && info->is_reference() ? doc_.find(*info->as_reference()) : nullptr;
    if (dict == nullptr || dict->as_dictionary() == nullptr) {
      return std::unexpected(pdf_error("cover document has no Info dictionary"));
    }
    dict->as_dictionary()->set("SpineWidthMm", pdf::Object::string(core::text::fixed(*options_.spine_width_mm, 3)));
  }
  return page_tree;
}

// Returns the finished file without committing it, which lets a caller complete several files
// before moving the first into place. The caller must commit it.
std::expected<io::AtomicFile, core::CoreError> PdfWriter::complete_page_file(const std::filesystem::path& path,
                                                                              std::string title) && {
  if (!page_file_) {
    return std::unexpected(pdf_error(
        fmt::format("cannot save PDF to {}: its pages are not written to a file as they are made", path.string())));
  }
  // The file was created for the path given to write_pages_to, so asking for a different one is an
  // error, not a rename.
  if (page_file_->path != path) {
    return std::unexpected(pdf_error(
        fmt::format("cannot save PDF to {}: its pages are written to {}", path.string(), page_file_->path.string())));
  }
  // Taken out of the member first, so the writer has no page file afterwards and a second call is
  // refused. On an error below, the local goes out of scope with its file uncommitted.
  PageFile output = std::move(*std::exchange(page_file_, std::nullopt));
  auto page_tree = complete(std::move(title));
  if (!page_tree) return std::unexpected(page_tree.error());
  // Writes what is still in doc_, with the page tree as the one spelled object, since its number
  // is reserved but has no object in doc_.
  if (auto finished = std::move(output.serializer).finish(doc_, {&*page_tree, 1}); !finished) {
    return std::unexpected(
        pdf_error(fmt::format("cannot save PDF to {}: {}", output.path.string(), finished.error().cause())));
  }
  return std::move(*output.file);
}

std::expected<void, io::IoError> PdfWriter::abandon_page_file() {
  if (!page_file_) return {};
  return page_file_->file->abandon();
}

// Without a page file the whole document is held in doc_ and written here in one go. With one,
// only the rest is added and the file committed.
std::expected<void, core::CoreError> PdfWriter::save(const std::filesystem::path& path, std::string title) && {
  auto cannot = [&](const auto& error) {
    return pdf_error(fmt::format("cannot save PDF to {}: {}", path.string(), error.cause()));
  };
  if (page_file_) {
    auto file = std::move(*this).complete_page_file(path, std::move(title));
    if (!file) return std::unexpected(file.error());
    if (auto committed = file->commit(); !committed) return std::unexpected(cannot(committed.error()));
  } else {
    auto page_tree = complete(std::move(title));
    if (!page_tree) return std::unexpected(page_tree.error());
    if (auto written = pdf::write_file(doc_, path, write_options(options_.flavour), {&*page_tree, 1}); !written) {
      return std::unexpected(cannot(written.error()));
    }
  }
  // page_ids_ is still whole here: the call on the moved writer takes out its page file and leaves
  // the page list alone.
  writer_log()->info("PDF written pages={} path={}", page_ids_.size(), path.string());
  return {};
}

}  // namespace folv::sheet
