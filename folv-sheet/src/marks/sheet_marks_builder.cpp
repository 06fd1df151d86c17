/*
 * Gives the sheets of a plan their marks. mark_context copies what the marks need from the job,
 * and a SheetMarker made from it lays out one sheet at a time, front before back. For a side,
 * mark_side gathers trims, folds and slug texts, then either reuses the side's last layout or asks
 * plan::layout_marks for a new one. build_sheet_marks runs this over a whole plan and changes the
 * plan only once all its sheets have succeeded.
 */
#include "folv/sheet/marks/sheet_marks_builder.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "folv/core/job.hpp"
#include "folv/core/job_bleed.hpp"
#include "folv/core/text.hpp"

namespace folv::sheet {
namespace {

using core::Side;
using Error = SheetMarksError;

constexpr std::string_view kSlugSeparator = "  |  ";

std::unexpected<Error> fail(Error::Detail detail) { return std::unexpected(Error(std::move(detail))); }

std::string_view side_name(Side side) { return side == Side::Front ? "Front" : "Back"; }

template <typename Ts>
std::string joined(const Ts& parts, std::string_view separator) {
  // The test looks at the text so far and not at the position, so empty parts at the start leave
  // no separator behind.
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// One side of one sheet being marked.
struct SideJob {
  core::Size sheet_size;
  std::uint64_t sheet_count = 0;
  // The sheet, marks and context are references and the cells are pointers into the sheet, so a
  // job is valid only while those stay in place. lay_out builds one for a single call.
  const plan::PlannedSheet& sheet;
  Side side;
  plan::MasterRole role;
  const core::MarkConfig& marks;
  std::span<const plan::FoldLine> mark_folds;  // folds the marks set besides their positions
  std::vector<const plan::PlacedCell*> visible;
  const MarkContext& context;
};

// The cells as their marks see them: the trim each page is cut to, with the bleed it prints.
std::expected<std::vector<plan::MarkCell>, Error> trim_cells(const SideJob& job) {
  std::vector<plan::MarkCell> cells;
  cells.reserve(job.visible.size());
  for (const plan::PlacedCell* cell : job.visible) {
    const core::Rect& trim = cell->trim_rect_pt;
    // Written as a negation so that a NaN size fails along with zero and negative ones.
    if (!(trim.w > 0) || !(trim.h > 0)) return fail(Error::BleedTooLarge{job.sheet.index, job.side, cell->cell_index});
    const core::Bleed& b = cell->effective_bleed;
    // The bleeds are set by position, in the order left, right, top, bottom. They are all plain
    // numbers, so a swap would compile.
    cells.push_back({trim, b.left, b.right, b.top, b.bottom});
  }
  return cells;
}

std::expected<std::string, Error> file_names(const SideJob& job) {
  std::vector<std::string_view> names;
  for (const plan::PlacedCell* cell : job.visible) {
    // A visible cell may have no source page; it then adds neither a name nor a page number.
    if (!cell->source) continue;
    auto name = job.context.input_names.find(cell->source->input);
    if (name == job.context.input_names.end()) {
      return fail(Error::UnknownInput{job.sheet.index, job.side, cell->cell_index, cell->source->input});
    }
    // Keeps the order of first appearance. The comparison is by name, so two inputs with the same
    // file name are listed once.
    if (std::ranges::find(names, name->second) == names.end()) names.push_back(name->second);
  }
  return joined(names, ", ");
}

std::string page_numbers(const SideJob& job) {
  std::vector<std::uint32_t> pages;
  for (const plan::PlacedCell* cell : job.visible) {
    if (cell->source) pages.push_back(cell->source->page);
  }
  // Returns an empty text, which slug_texts drops, where a bare "p. " would otherwise be printed.
  if (pages.empty()) return {};
  std::ranges::sort(pages);
  // unique removes only neighbours, hence the sort before it. Pages 3, 1, 3 give "p. 1, 3". The
  // numbers of different inputs are merged into one list.
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  std::vector<std::string> numbers;
  numbers.reserve(pages.size());
  for (std::uint32_t page : pages) numbers.push_back(std::to_string(page));
  return "p. " + joined(numbers, ", ");
}

// An empty text means the field has nothing to print on this side. An error stops the marks
// altogether, also for the two fields that have no value to give.
std::expected<std::string, Error> field_text(const SideJob& job, const core::SlugField& field) {
  namespace f = core::slug_field;
  struct Visitor {
    const SideJob& job;
    std::expected<std::string, Error> operator()(const f::JobName&) const { return job.context.job_name; }
    std::expected<std::string, Error> operator()(const f::DateTime& d) const {
      auto text = format_date_time(d.format, job.context.now);
      if (!text) return fail(Error::SlugDateFormat{d.format});
      return std::move(*text);
    }
    std::expected<std::string, Error> operator()(const f::SheetNofN&) const {
      return fmt::format("Sheet {} of {}", job.sheet.index, job.sheet_count);
    }
    std::expected<std::string, Error> operator()(const f::Operator&) const {
      return fail(Error::SlugFieldUnavailable{"Operator"});
    }
    std::expected<std::string, Error> operator()(const f::Custom& c) const { return c.text; }
    std::expected<std::string, Error> operator()(const f::InkCoverage&) const {
      return fail(Error::SlugFieldUnavailable{"InkCoverage"});
    }
    std::expected<std::string, Error> operator()(const f::FileName&) const { return file_names(job); }
    std::expected<std::string, Error> operator()(const f::PageNumbers&) const { return page_numbers(job); }
    std::expected<std::string, Error> operator()(const f::ImpositionType&) const { return job.context.kind_label; }
    // Contributes no text, so it leaves no gap in the slug.
    std::expected<std::string, Error> operator()(const f::InlineColorBar&) const { return std::string(); }
  };
  return std::visit(Visitor{job}, field);
}

std::expected<std::vector<std::string>, Error> slug_texts(const SideJob& job, const FontFace& face) {
  if (!job.marks.slug) return std::vector<std::string>{};
  const core::SlugConfig& slug = *job.marks.slug;
  std::vector<std::string> texts;
  for (const core::SlugField& field : slug.fields) {
    auto text = field_text(job, field);
    if (!text) return std::unexpected(text.error());
    // Empty texts go before the joining, so the line never shows two separators in a row.
    if (!text->empty()) texts.push_back(std::move(*text));
  }
  // On a single line, Flyer and Sheet 1 of 4 become "Flyer  |  Sheet 1 of 4". With multi_line the
  // texts stay apart, one for each field that has something to print.
  if (!slug.multi_line && !texts.empty()) texts = {joined(texts, kSlugSeparator)};
  for (const std::string& text : texts) {
    // Looks the glyphs up only to see that the face has them. A text it cannot draw is then
    // reported here as MarkText, before measuring and layout.
    if (auto glyphs = glyph_ids_for_text(face, text); !glyphs) return fail(Error::MarkText{glyphs.error()});
  }
  return texts;
}

// The side's planned folds and those its marks set. Fold marks that name no position, on
// a side the plan folds nowhere, mark the sheet's middle.
std::vector<plan::FoldLine> fold_lines(const SideJob& job) {
  std::vector<plan::FoldLine> lines = job.side == Side::Front ? job.sheet.folds_front : job.sheet.folds_back;
  lines.insert(lines.end(), job.mark_folds.begin(), job.mark_folds.end());
  const auto& fold = job.marks.fold;
  // The middle is a last resort: it needs fold marks switched on, no planned fold, no fold in
  // mark_folds and no position in the settings.
  if (!lines.empty() || !fold || !fold->additional_positions_pt.empty()) return lines;
  // On a sheet 1000 pt wide the line stands at 500.
  return {{plan::FoldAxis::Vertical, job.sheet_size.w * 0.5}};
}

// Unlike ==, this tells 0.0 from -0.0 and finds a NaN equal to the same NaN.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Lists of different length are unequal. A field added to MarkCell that affects the layout must be
// compared here too, or mark_side would reuse a layout made for other cells.
bool same_cells(std::span<const plan::MarkCell> a, std::span<const plan::MarkCell> b) {
  return std::ranges::equal(a, b, [](const plan::MarkCell& x, const plan::MarkCell& y) {
    return same_bits(x.trim.x, y.trim.x) && same_bits(x.trim.y, y.trim.y) && same_bits(x.trim.w, y.trim.w) &&
           same_bits(x.trim.h, y.trim.h) && same_bits(x.bleed_left, y.bleed_left) &&
           same_bits(x.bleed_right, y.bleed_right) && same_bits(x.bleed_top, y.bleed_top) &&
           same_bits(x.bleed_bottom, y.bleed_bottom);
  });
}

bool same_folds(std::span<const plan::FoldLine> a, std::span<const plan::FoldLine> b) {
  return std::ranges::equal(a, b, [](const plan::FoldLine& x, const plan::FoldLine& y) {
    return x.axis == y.axis && same_bits(x.position_pt, y.position_pt);
  });
}

// The defaults describe a side without marks: nothing to draw, nothing that fails to fit, no ink
// in the margin.
struct SideMarks {
  std::optional<plan::SheetMarks> marks;
  bool fits = true;
  bool inks_printable_margin = false;
};

// The side's marks; those of `last` when its input is the same to the bit (a layout is
// a function of its input alone), else laid out and kept there.
std::expected<SideMarks, Error> mark_side(const SideJob& job, const FontFace& face,
                                          std::optional<SheetMarker::LaidOut>& last) {
  // A side whose cells are all hidden gets no marks. `last` is left alone, so the next sheet can
  // still match it.
  if (job.visible.empty()) return SideMarks{};
  auto cells = trim_cells(job);
  if (!cells) return std::unexpected(cells.error());
  const core::Size sheet = job.sheet_size;
  std::vector<plan::FoldLine> folds = fold_lines(job);
  auto texts = slug_texts(job, face);
  if (!texts) return std::unexpected(texts.error());
  // Only cells, folds and texts are compared, because mark settings, sheet size, role and margins
  // stay fixed for one side of one marker. If one of those came to vary between sheets, it would
  // have to join this test. A slug with the sheet number differs on each sheet, so such sheets are
  // laid out anew.
  if (last && same_cells(last->cells, *cells) && same_folds(last->folds, folds) && last->texts == *texts) {
    return SideMarks{last->marks, last->fits, last->inks_printable_margin};
  }

  // The measurer can return only a number, so a failed measurement becomes NaN. The texts have
  // already passed the glyph lookup in slug_texts.
  const plan::TextMeasurer measure = [&face](std::string_view text, double size_pt) {
    auto width = measure_text_width(face, text, size_pt);
    return width ? *width : std::numeric_limits<double>::quiet_NaN();
  };
  // Folds here are the combined list from fold_lines, while the fold settings travel separately
  // inside job.marks.
  auto layout = plan::layout_marks({job.marks, *cells, folds, *texts, measure, sheet.w, sheet.h, job.role,
                                    job.context.printable_margins});
  if (!layout) return fail(Error::MarkLayout{job.sheet.index, job.side, layout.error()});
  // The individual issues are reduced to one flag; which mark did not fit is not kept.
  const bool fits = layout->fit_issues.empty();
  const bool in_margin = layout->inks_printable_margin;
  // The input vectors are moved only now that the layout has read them. The marks are copied into
  // the cache here and moved out on the next line, so the two must keep this order.
  last = SheetMarker::LaidOut{std::move(*cells), std::move(folds), std::move(*texts), layout->marks, fits, in_margin};
  return SideMarks{std::move(layout->marks), fits, in_margin};
}

std::vector<const plan::PlacedCell*> visible_cells(const std::vector<plan::PlacedCell>& cells) {
  // The pointers lead into the plan's own vector, which must not grow or move while they are in
  // use.
  std::vector<const plan::PlacedCell*> visible;
  for (const plan::PlacedCell& cell : cells) {
    if (!cell.hidden) visible.push_back(&cell);
  }
  return visible;
}

}  // namespace

std::string SheetMarksError::message() const {
  struct Visitor {
    std::string operator()(const MarkLayout& e) const {
      return fmt::format("sheet {} {}: mark layout failed: {}", e.sheet, side_name(e.side), e.error.message());
    }
    std::string operator()(const MarkText& e) const { return "mark text cannot be drawn: " + e.error.message(); }
    std::string operator()(const SlugFieldUnavailable& e) const {
      return fmt::format("slug field {} is not available yet", e.field);
    }
    std::string operator()(const SlugDateFormat& e) const {
      return fmt::format("slug date format {} is invalid", core::text::quoted(e.format));
    }
    std::string operator()(const UnknownInput& e) const {
      return fmt::format("sheet {} {}: cell {} uses input {}, which is not part of the job", e.sheet, side_name(e.side),
                         e.cell, e.input.to_string());
    }
    std::string operator()(const BleedTooLarge& e) const {
      return fmt::format("sheet {} {}: bleed is larger than cell {}", e.sheet, side_name(e.side), e.cell);
    }
  };
  return std::visit(Visitor{}, detail_);
}

std::string imposition_kind_label(const core::ImpositionKind& kind) {
  namespace i = core::imposition;
  struct Visitor {
    std::string operator()(const i::NUp& k) const { return fmt::format("N-Up {}x{}", k.cols, k.rows); }
    std::string operator()(const i::StepRepeat& k) const { return fmt::format("Step & Repeat {}x{}", k.cols, k.rows); }
    std::string operator()(const i::CutStack& k) const { return fmt::format("Cut & Stack {}x{}", k.cols, k.rows); }
    std::string operator()(const i::Booklet&) const { return "Booklet"; }
    // One lane reads "Gang Run (1 lane)" and three read "Gang Run (3 lanes)".
    std::string operator()(const i::GangRun& k) const {
      return fmt::format("Gang Run ({} {})", k.lanes.size(), k.lanes.size() == 1 ? "lane" : "lanes");
    }
    std::string operator()(const i::WorkTurn&) const { return "Work & Turn"; }
    std::string operator()(const i::WorkTumble&) const { return "Work & Tumble"; }
  };
  return std::visit(Visitor{}, kind);
}

MarkContext mark_context(const core::Job& job, LocalDateTime now) {
  MarkContext context;
  // If two inputs had the same id, emplace would keep the name of the first.
  for (const core::Input& input : job.inputs) context.input_names.emplace(input.id, input.filename);
  context.kind_label = imposition_kind_label(job.imposition.kind);
  context.now = now;
  context.job_name = job.name;
  context.bleed = core::widest_bleed(job);
  context.front_marks = job.master_front.marks;
  // A back master that is merely derived from the front does not count as its own, so it takes the
  // front's marks below.
  context.own_back = job.master_back && !job.back_is_derived;
  context.back_marks = context.own_back ? job.master_back->marks : job.master_front.marks;
  // Set only for a back that mirrors the front. Its absence tells SheetMarker to leave the back's
  // fold positions as they are.
  if (!context.own_back) context.derived_back_turn = job.duplex;
  context.printable_margins = job.sheet.printable_margins_pt;
  return context;
}

// Keeps a pointer to the context, which must outlive the marker. The back marks are copied because
// the fold positions in them may be cleared below.
SheetMarker::SheetMarker(const MarkContext& context, const FontFace& face, core::Size sheet_size,
                         std::uint64_t sheet_count)
    : context_(&context), face_(&face), size_(sheet_size), count_(sheet_count), back_marks_(context.back_marks) {
  // A back with its own marks states its positions for the back already, so nothing is turned
  // over.
  if (!context.derived_back_turn || !back_marks_.fold) return;
  // Turning over the short edge tumbles the sheet, and back_fold needs to know this to place the
  // front's lines on the back.
  const bool tumbled = *context.derived_back_turn == core::Duplex::ShortEdge;
  for (const plan::FoldLine& line : plan::fold_mark_lines(*back_marks_.fold, sheet_size.w, sheet_size.h))
    back_folds_.push_back(plan::back_fold(line, sheet_size, tumbled));
  // back_folds_ now carries these positions. Left in the settings as well, they would reach the
  // layout a second time, and unturned.
  back_marks_.fold->additional_positions_pt.clear();
}

std::expected<SheetMarker, SheetMarksError> SheetMarker::create(const MarkContext& context, core::Size sheet_size,
                                                                std::uint64_t sheet_count) {
  // The font face is fetched once for the whole run and is the only thing that can fail here.
  auto face = bundled_font_face();
  if (!face) return fail(Error::MarkText{face.error()});
  return SheetMarker(context, **face, sheet_size, sheet_count);
}

std::expected<MarkedSides, SheetMarksError> SheetMarker::lay_out(const plan::PlannedSheet& sheet) {
  // The front passes no extra folds, since its positions are still in its settings and need no
  // turning.
  SideJob front{size_,
                count_,
                sheet,
                Side::Front,
                plan::MasterRole::Front,
                context_->front_marks,
                {},
                visible_cells(sheet.front),
                *context_};
  // Each side has its own slot, so the back does not push out the front's layout and a run of like
  // sheets hits on both.
  auto front_marks = mark_side(front, *face_, last_[0]);
  if (!front_marks) return std::unexpected(front_marks.error());
  MarkedSides sides{.front = std::move(front_marks->marks),
                    .back = std::nullopt,
                    .fits = front_marks->fits,
                    .inks_printable_margin = front_marks->inks_printable_margin};
  // A sheet printed on one side has no back cells. The back stays empty and the flags are those of
  // the front.
  if (sheet.back.empty()) return sides;
  // The role tells the layout whether the back follows its own master or repeats the front's.
  const plan::MasterRole role = context_->own_back ? plan::MasterRole::OwnBack : plan::MasterRole::FrontOnBack;
  SideJob back{size_, count_, sheet, Side::Back, role, back_marks_, back_folds_, visible_cells(sheet.back), *context_};
  auto back_marks = mark_side(back, *face_, last_[1]);
  if (!back_marks) return std::unexpected(back_marks.error());
  sides.back = std::move(back_marks->marks);
  // The sheet fits only if both sides do, whereas ink in the margin on either side is enough to
  // set that flag.
  sides.fits = sides.fits && back_marks->fits;
  sides.inks_printable_margin = sides.inks_printable_margin || back_marks->inks_printable_margin;
  return sides;
}

// Results are gathered apart, in sheet order, and written in a second pass. If any sheet fails,
// the plan keeps its earlier marks and warnings.
std::expected<void, SheetMarksError> build_sheet_marks(plan::Plan& plan, const MarkContext& context) {
  auto marker = SheetMarker::create(context, plan.sheet_size_pt, plan.sheets.size());
  if (!marker) return std::unexpected(marker.error());
  std::vector<MarkedSides> results;
  results.reserve(plan.sheets.size());
  for (const plan::PlannedSheet& sheet : plan.sheets) {
    auto sides = marker->lay_out(sheet);
    if (!sides) return std::unexpected(sides.error());
    results.push_back(std::move(*sides));
  }

  // The sheets warned of already, so that marking a plan again adds no second warning.
  std::unordered_set<std::uint32_t> unfit, in_margin;
  for (const plan::PlanWarning& warning : plan.warnings) {
    if (const auto* w = std::get_if<plan::plan_warning::MarksDoNotFit>(&warning)) unfit.insert(w->sheet);
    if (const auto* w = std::get_if<plan::plan_warning::InkInPrintableMargin>(&warning)) in_margin.insert(w->sheet);
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    plan::PlannedSheet& sheet = plan.sheets[i];
    // Replaces what an earlier run left, so marking a plan twice does not pile up marks.
    sheet.marks_front = std::move(results[i].front);
    sheet.marks_back = std::move(results[i].back);
    // insert reports false for a sheet number already in the set, which covers earlier warnings
    // and a number that occurs twice in the plan. The check on fits comes first, so a sheet that
    // fits is never entered.
    if (!results[i].fits && unfit.insert(sheet.index).second)
      plan.warnings.push_back(plan::plan_warning::MarksDoNotFit{sheet.index});
    if (results[i].inks_printable_margin && in_margin.insert(sheet.index).second)
      plan.warnings.push_back(plan::plan_warning::InkInPrintableMargin{sheet.index});
  }
  return {};
}

}  // namespace folv::sheet
