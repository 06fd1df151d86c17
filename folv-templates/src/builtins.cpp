/*
 * Makes the built-in templates from two parallel tables, the catalogue's wording and the geometry
 * in `layouts`, joined by position. For each pair `builtin_templates` turns the row's millimetres
 * into a layout in points, derives the marks and the front master's cells from that layout, and
 * lets `assemble_builtin_template` put the parts together. The order follows from the data: marks
 * and cells read the layout's sheet, margins and gutters, and the marks end up inside the master.
 * Rectangles are measured from the sheet's lower-left corner, with y growing upwards.
 */
#include "folv/templates/builtins.hpp"

#include <array>
#include <span>
#include <string_view>

namespace folv::templates {
namespace {

using namespace core;

// Millimetres to points: 72 / 25.4 as one 64-bit float.
constexpr double pt_per_mm = 2.834645669291339;
// Applied once to each length on its way out of the tables: A4's 210 mm become about 595.28 pt. A
// length that skipped it would come out at roughly a third of its size, and one converted twice at
// nearly three times its size.
constexpr double mm(double v) { return v * pt_per_mm; }

// ---- The catalogue's vocabulary --------------------------------------------------------

struct SheetRow {
  std::string_view name;
  SheetLibrary library;
  double width_mm;  // the short side
  double height_mm;
};
// These rows are all upright. A landscape sheet comes from the layout row's orientation, for which
// `oriented_sheet_size` swaps the sides; no sheet is listed a second time on its side.
constexpr SheetRow A4{"A4", SheetLibrary::IsoA, 210, 297};
constexpr SheetRow A3{"A3", SheetLibrary::IsoA, 297, 420};
constexpr SheetRow A3Plus{"A3+", SheetLibrary::IsoA, 329, 483};
constexpr SheetRow A5{"A5", SheetLibrary::IsoA, 148, 210};
constexpr SheetRow SRA4{"SRA4", SheetLibrary::Sra, 225, 320};
constexpr SheetRow SRA3{"SRA3", SheetLibrary::Sra, 320, 450};
constexpr SheetRow Letter{"Letter", SheetLibrary::Us, 215.9, 279.4};
constexpr SheetRow Tabloid{"Tabloid", SheetLibrary::Us, 279.4, 431.8};

// Filled by position, clockwise from the top, and meant for the sheet as oriented. The Z-fold's
// {45, 66.5, 45, 66.5} on a 450 × 320 mm sheet leaves 317 × 230 mm, which is its 297 × 210 mm with
// 10 mm on each side.
struct MarginsMm {
  double top, right, bottom, left;
};
constexpr MarginsMm all(double v) { return {v, v, v, v}; }

// Stands in for the real binding types, so that a table row needs no variant; `binding_of` makes
// the binding, including the 16 that two of the names carry.
enum class BindingChoice { None, SaddleStitch, PerfectBound16, SectionSewing16 };

enum class KindTag { NUp, StepRepeat, CutStack, Booklet, WorkTurn };
struct KindRow {
  KindTag tag;
  // Stay 0 for the booklet and the work and turn, whose rows use the spread master; that one
  // always has two cells and never reads them. A grid master does read them and needs both to be
  // at least 1.
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  // Borrowed, not owned: the array behind it has to outlive the row, as the constant below does.
  // `kind_of` copies the numbers into the finished imposition.
  std::span<const std::uint32_t> sheet_order = {};  // an n-up's own order of each sheet's pages
};
constexpr KindRow n_up(std::uint32_t c, std::uint32_t r) { return {KindTag::NUp, c, r}; }
// Folded head first, then at the spine: the front carries the outer leaf's 8 | 1 below
// and the inner leaf's 4 | 5 turned above it, the back 2 | 7 and 6 | 3 behind them; the
// back's cells mirror the front's, so its pages are listed right to left. Every 8 pages
// of the file make one such sheet.
constexpr std::array<std::uint32_t, 8> kCrossFoldOrder{5, 4, 8, 1, 6, 3, 7, 2};
// The order relies on how `master_of` numbers the cross fold's cells: 0 and 1 on top, 2 and 3
// below. Entries four apart are the two sides of one leaf: 5 and 6, 4 and 3, 8 and 7, 1 and 2.
// Changing the cell numbering, the duplex edge or this order alone would put pages on the wrong
// leaf.
constexpr KindRow cross_folded{KindTag::NUp, 2, 2, kCrossFoldOrder};
constexpr KindRow step_repeat(std::uint32_t c, std::uint32_t r) { return {KindTag::StepRepeat, c, r}; }
constexpr KindRow cut_stack(std::uint32_t c, std::uint32_t r) { return {KindTag::CutStack, c, r}; }
constexpr KindRow booklet{KindTag::Booklet};
constexpr KindRow work_turn{KindTag::WorkTurn};

// How the front master's cells are made; a grid has the imposition's columns and rows.
// Panels stand side by side from the margins' lower-left corner, each of its own width
// and the usable height, its page placed on it.
enum class Shape { FullSheet, Spread, Grid, GrowingGrid, CrossFold, Panels };
struct MasterRow {
  Shape shape;
  double cell_w_mm = 0;  // 0: the cells fill their slots
  double cell_h_mm = 0;
  // Read for the Panels shape only, where each of the three entries makes one panel; a width left
  // at 0 would still yield a cell, one of no width.
  std::array<double, 3> panels_mm{};
};
constexpr MasterRow full_sheet{Shape::FullSheet};
constexpr MasterRow spread{Shape::Spread};
// The cross fold's four pages of w × h mm, as one block in the middle of the margins.
constexpr MasterRow cross_fold(double w, double h) { return {Shape::CrossFold, w, h}; }
// Without arguments the size stays 0, which `master_of` turns into no cell size at all, so the
// cells take whatever the margins and gutters leave them.
constexpr MasterRow grid(double w = 0, double h = 0) { return {Shape::Grid, w, h}; }
// Cells that declare no size: each grows to its page's own trim.
constexpr MasterRow growing_grid{Shape::GrowingGrid};
// Widths from left to right as printed. The letter fold's 100, 100 and 97 add up to the 297 mm of
// a landscape A4.
constexpr MasterRow panels(double a, double b, double c) { return {Shape::Panels, 0, 0, {a, b, c}}; }

struct MarksRow {
  bool corner = false;
  bool cut_lines = false;
  std::uint32_t fold_panels = 0;         // 0: no fold marks
  // Indices into the result of `fold_positions`, which has one entry fewer than there are panels,
  // so both must stay below `fold_panels` - 1.
  std::array<std::uint32_t, 2> folds{};  // which panel edges carry a fold mark
};
constexpr MarksRow no_marks{};
constexpr MarksRow corner{true};
constexpr MarksRow corner_and_cut_lines{true, true};
// Three panels have two inner edges, and both are folds.
constexpr MarksRow corner_and_folds_of_3{true, false, 3, {0, 1}};
// Four panels have three inner edges, 0 to 2. The gatefold folds at the outer two; edge 1 is the
// centre line, where the closed panels meet, and gets no mark.
constexpr MarksRow corner_and_folds_of_4{true, false, 4, {0, 2}};

// An empty value means printing on one side, and `assemble_builtin_template` then gives the
// template no back master.
constexpr std::optional<Duplex> simplex;
constexpr std::optional<Duplex> long_edge = Duplex::LongEdge;
constexpr std::optional<Duplex> short_edge = Duplex::ShortEdge;

// How the pages are scaled into the cells. A template named for a product places that
// product's pages at their own size, whatever sheet it is applied to or changed to later.
enum class Fit { At100, FitCells };
constexpr Fit at_100 = Fit::At100;
constexpr Fit fit_cells = Fit::FitCells;

// The table fills this struct by position, so the order of the members is the order of the
// columns. Neighbours of one type, such as the two gutters, can be swapped without the compiler
// noticing.
struct LayoutRow {
  SheetRow sheet;
  Orientation orientation;
  std::optional<Duplex> duplex;
  MarginsMm margins;
  // The first is the gap between columns, the second the gap between rows. A spread has a single
  // row and uses only the first.
  double gutter_h, gutter_v;
  BindingChoice binding;
  CreepMethod creep;
  double paper_thickness_mm;
  KindRow kind;
  OverflowPolicy overflow;
  // Has to suit the imposition beside it: a grid takes its columns and rows from `kind`, while the
  // cross fold has four cells and the panels three, whatever `kind` says.
  MasterRow master;
  MarksRow marks;
  Fit fit;
};

struct MetaRow {
  // The name is more than a label, because the template's id is computed from it: rewording a name
  // gives the built-in a new id, and whatever holds the old id no longer finds it. Category, icon
  // and description can change freely in that respect.
  std::string_view name, category, icon;
  bool quick_layout;
  std::vector<std::string> tags;
  std::string_view description;
};

// ---- The catalogue, in catalogue order -------------------------------------------------

const std::vector<MetaRow>& catalogue() {
  // Entry i describes row i of `layouts`, and nothing but the position links them. An entry added,
  // removed or moved here needs the same change at the same place there, or the templates after it
  // get their neighbour's geometry. Built on the first call, because the tags are vectors, and
  // kept from then on.
  static const std::vector<MetaRow> entries{
      {"Blank A4",
       "N-Up",
       "blank",
       true,
       {"blank", "a4", "single"},
       "Plain A4 sheet, no imposition – useful as a starting point."},
      {"2-Up A4 → A3 Saddle-Stitch",
       "2-Up Books",
       "book_binding",
       true,
       {"booklet", "saddle-stitch", "a3", "a4"},
       "A4 pages folvd 2-up on A3 for saddle-stitch booklet printing."},
      {"8-Up Business Cards 85×55 on A4",
       "Business Cards",
       "card_stack",
       true,
       {"business-card", "a4", "8-up", "85x55", "eu"},
       "8 business cards (85×55 mm) on a single A4 sheet, printed on both sides."},
      {"10-Up Business Cards 90×50 on A4",
       "Business Cards",
       "card_stack",
       true,
       {"business-card", "a4", "10-up", "90x50", "eu"},
       "10 European-standard business cards (90×50 mm) on a single A4 sheet, printed on both sides."},
      {"10-Up Business Cards 3.5×2 in on Letter",
       "Business Cards",
       "card_stack",
       true,
       {"business-card", "letter", "10-up", "3.5x2", "us"},
       "10 US-standard business cards (3.5\"×2\" = 88.9×50.8 mm) on US Letter, printed on both sides."},
      {"Cut & Stack 4-Up A4",
       "Cut & Stack",
       "stack",
       true,
       {"cut-stack", "a4", "4-up", "guillotine"},
       "4-up cut & stack on A4 – numbers flow sequentially after guillotine stacking."},
      {"16-Up Sticker Sheet A4",
       "N-Up",
       "sticker",
       true,
       {"sticker", "a4", "16-up", "label"},
       "16 equal stickers per A4 sheet, 4 columns × 4 rows."},
      {"A4 to A3+ Booklet with Move-Creep",
       "2-Up Books",
       "book_binding",
       true,
       {"booklet", "a3plus", "a4", "creep", "saddle-stitch"},
       "A4 pages folvd 2-up on A3+ for a saddle-stitch booklet. Uses Move creep to compensate for paper thickness."},
      {"Section Sewing 16pp A5 on SRA4",
       "Folded",
       "book_binding",
       false,
       {"section-sewing", "a5", "sra4", "16pp", "signatures"},
       "16-page A5 signatures sewn into sections; each sheet carries one A5 spread (2-up) on SRA4 landscape. For "
       "hardcover and thread-sewn binding."},
      {"A5 Dutch Cut Gang Run",
       "Gang Run",
       "guillotine",
       true,
       {"gang-run", "dutch-cut", "a5", "sra3", "4-up"},
       "4-up A5 gang run on SRA3 with Dutch Cut gutter lines enabling single guillotine cuts. All pages may differ "
       "(true gang run)."},
      {"Step & Repeat A6 Sticker (8-up)",
       "Step & Repeat",
       "sticker",
       true,
       {"step-repeat", "a6", "sticker", "8-up", "sra3"},
       "8-up A6 sticker sheet (4 × 2) on SRA3 landscape using Step & Repeat. All cells show the same artwork."},
      {"Perfect-Bound A4 Magazine (16pp signatures)",
       "Folded",
       "magazine",
       false,
       {"perfect-bound", "a4", "magazine", "16pp", "sra3", "signatures"},
       "A4 magazine with 16pp perfect-bound signatures; each sheet carries one A4 spread (2-up) on SRA3 landscape. "
       "Pages flow in signature order for spine-glued binding."},
      {"Cut & Stack 8-Up Raffle Tickets",
       "Cut & Stack",
       "ticket",
       true,
       {"cut-stack", "raffle-ticket", "sra3", "8-up", "numbering"},
       "8-up raffle tickets (210x74 mm) on SRA3 landscape using Cut & Stack imposition. After guillotine and "
       "stacking, ticket numbers run sequentially."},
      {"24-Up Address Labels 70×37 on A4",
       "Step & Repeat",
       "sticker",
       true,
       {"step-repeat", "labels", "a4", "70x37"},
       "24-up address labels (70×37 mm, 3 × 8, no page margin) repeated on A4. Use with peel-off label stock cut to "
       "this grid."},
      {"Step & Repeat 24-Up Business Cards on SRA3",
       "Step & Repeat",
       "card_stack",
       true,
       {"step-repeat", "business-card", "sra3", "24-up", "90x50"},
       "24-up business cards (90×50 mm) folvd on SRA3 for short-run gang production. All cells show the same "
       "artwork."},
      {"Digital A4 Simplex on SRA3",
       "Digital",
       "blank",
       true,
       {"digital", "sra3", "simplex", "edge-to-edge"},
       "Plain SRA3 sheet for digital presses. One source page per sheet, no marks, edge-to-edge printable area."},
      {"Digital 4-Up A5 Flyers on SRA3",
       "Digital",
       "card_stack",
       true,
       {"digital", "a5", "flyer", "sra3", "4-up"},
       "4-up A5 flyers on SRA3 digital. Different artwork allowed in each cell; trims down to single A5 pieces."},
      {"Digital A5 Booklet on A4 Duplex",
       "Digital",
       "book_binding",
       true,
       {"digital", "booklet", "a5", "a4", "saddle-stitch", "duplex"},
       "Saddle-stitch A5 booklet folvd 2-up on A4 landscape, duplex. Perfect for short-run digital booklets printed "
       "on office duplex copiers."},
      {"DL Envelope Insert 2-Up on A4",
       "Others",
       "card_stack",
       true,
       {"dl", "envelope", "insert", "a4", "2-up"},
       "2-up DL insert cards (99×210 mm) on A4 portrait, sized to fit a DL envelope (110×220 mm) without folding."},
      {"CD Label 2-Up on A4",
       "Others",
       "sticker",
       true,
       {"cd", "dvd", "label", "a4", "2-up", "circle"},
       "2-up CD/DVD labels (Ø 117 mm) on A4. Designed for self-adhesive disc-label sheet stock (Avery J8676 "
       "style)."},
      {"Hangtag 50×80 12-Up on A3",
       "Others",
       "ticket",
       true,
       {"hangtag", "tag", "a3", "12-up", "retail"},
       "12-up product hangtags (50×80 mm) on A3 landscape. Pair with a hole-punch finishing step after cutting."},
      {"A6 Saddle-Stitch Booklet on A5",
       "2-Up Books",
       "book_binding",
       true,
       {"booklet", "saddle-stitch", "a6", "a5"},
       "A6 saddle-stitch booklet folvd 2-up on A5 landscape, duplex: one A6 spread per sheet side, no page margin."},
      {"Z-Fold A4 Trifold",
       "Folded",
       "magazine",
       true,
       {"fold", "z-fold", "trifold", "a4", "brochure"},
       "A4 landscape trifold with two parallel folds (Z / accordion), on SRA3 with room for its bleed, cut marks "
       "and fold marks. Three equal 99×210 mm panels; both sides print, no rotation between panels."},
      {"C-Fold A4 Trifold",
       "Folded",
       "magazine",
       true,
       {"fold", "c-fold", "letter-fold", "trifold", "a4", "brochure"},
       "A4 landscape letter-fold (C-fold) brochure on SRA3 with room for its bleed, cut marks and fold marks. Panels "
       "of 100, 100 and 97 mm: the right-hand panel, 3 mm narrower, folds inward first, then the left panel wraps "
       "over it."},
      {"Gatefold A4 on SRA3",
       "Folded",
       "magazine",
       true,
       {"fold", "gatefold", "sra3", "brochure"},
       "4-panel gatefold (105×297 mm panels, A4 closed) on SRA3 landscape: the outer panels fold inward to meet in "
       "the centre. Used for premium brochures and album sleeves."},
      {"French Fold 8pp A6 from A4",
       "Folded",
       "book_binding",
       false,
       {"fold", "french-fold", "cross-fold", "a4", "a6", "8pp"},
       "8-page A6 booklet from a single A4 sheet using a French (cross) fold: one parallel fold, one cross fold at "
       "right angles. The A4 is printed on SRA3 with room for its bleed and marks, then trimmed. Top row is "
       "pre-rotated 180°; each 8 pages of the file, in reading order, are placed in the "
       "fold's order on a sheet of their own, blanks ending a file of another length."},
      {"Work & Turn 2-Up A5 on A4",
       "Others",
       "book_binding",
       true,
       {"work-turn", "a4", "a5", "2-up", "short-run"},
       "2-Up A5 on A4 landscape using Work & Turn: front and back share one plate, the sheet is flipped left↔right "
       "after the first pass. Halves plate count for short runs."},
      {"Sheetwise A4 Duplex 2-Up on SRA3",
       "Digital",
       "magazine",
       true,
       {"sheetwise", "duplex", "sra3", "a4", "2-up"},
       "Sheetwise (separate plates per side) duplex: 2-Up A4 on SRA3 landscape. Standard production setup when Work "
       "& Turn is not viable."},
      {"A5 Saddle-Stitch Booklet on A4",
       "2-Up Books",
       "book_binding",
       false,
       {"booklet", "saddle-stitch", "a4", "a5", "2-up"},
       "A5 saddle-stitch booklet folvd 2-up on A4 landscape, duplex: one A5 spread per sheet side, no page margin."},
      {"8-Up A6 Postcards on SRA3",
       "Others",
       "card_stack",
       true,
       {"postcard", "a6", "sra3", "8-up", "mailer"},
       "8-Up A6 postcards (148×105 mm) on SRA3 portrait, duplex. Standard mailer / promo postcard layout."},
      {"4-Up 4×6 in Postcards on Tabloid",
       "Others",
       "card_stack",
       true,
       {"postcard", "4x6", "tabloid", "4-up", "us", "eddm"},
       "4-Up US 4×6 in postcards (2 × 2) on Tabloid landscape, duplex. EDDM-compatible mailer size."},
      {"3-Up DL Flyer on A4",
       "N-Up",
       "card_stack",
       true,
       {"dl", "flyer", "a4", "3-up", "marketing"},
       "3-Up DL flyers (210×99 mm) stacked vertically on A4. Cuts cleanly into three DL marketing inserts per "
       "sheet."},
      {"2-Up Square 148 mm on A4",
       "N-Up",
       "card_stack",
       true,
       {"square", "148", "a4", "2-up", "social"},
       "2-Up square 148×148 mm cards on A4 portrait (Instagram-style social-media print). Cut into two equal squares "
       "per sheet."},
      {"4-Up Square 105 mm on A4",
       "N-Up",
       "card_stack",
       true,
       {"square", "105", "a4", "4-up", "social"},
       "4-Up square 105×105 mm cards on A4 portrait. Small social-media format; cuts into four equal squares."},
  };
  // The reference stays valid for the rest of the program; callers copy from it what they want to
  // change or move.
  return entries;
}

using O = Orientation;
using B = BindingChoice;
using C = CreepMethod;
using P = OverflowPolicy;

// sheet, orientation, duplex, margins, gutter h / v, binding, creep, imposition, overflow,
// front master, marks, fit and page range; lengths in mm. Every built-in takes its bleed
// from the file's boxes, so that applying one keeps the bleed the artwork was made with.
// The files' pages are the job's: a step and repeat takes its page from its source page,
// and a back from the page after it, which a range of "1" would cut away.
const std::array<LayoutRow, 34> layouts{{
    {A4, O::Auto, simplex, all(0), 0, 0, B::None, C::None, 0.1, n_up(1, 1), P::RepeatLast, full_sheet,
     no_marks, at_100},
    {A3, O::Landscape, short_edge, all(0), 0, 0, B::SaddleStitch, C::Shrink, 0.1, booklet,
     P::PadBlanks, spread, corner, at_100},
    {A4, O::Portrait, long_edge, all(8), 5, 5, B::None, C::None, 0.1, n_up(2, 4), P::RepeatLast,
     grid(85, 55), corner, at_100},
    {A4, O::Portrait, long_edge, all(8), 5, 5, B::None, C::None, 0.1, n_up(2, 5), P::RepeatLast,
     grid(90, 50), corner, at_100},
    {Letter, O::Portrait, long_edge, all(6), 3, 3, B::None, C::None, 0.1, n_up(2, 5), P::RepeatLast,
     grid(88.9, 50.8), corner, at_100},
    {A4, O::Portrait, simplex, all(8), 5, 5, B::None, C::None, 0.1, cut_stack(2, 2), P::RepeatLast,
     grid(), corner_and_cut_lines, fit_cells},
    {A4, O::Portrait, simplex, all(5), 3, 3, B::None, C::None, 0.1, n_up(4, 4), P::RepeatLast, grid(),
     corner, fit_cells},
    {A3Plus, O::Landscape, short_edge, all(8), 0, 0, B::SaddleStitch, C::Move, 0.115, booklet,
     P::PadBlanks, spread, corner, at_100},
    {SRA4, O::Landscape, short_edge, all(7.5), 4, 0, B::SectionSewing16, C::Shrink, 0.1, booklet,
     P::PadBlanks, spread, corner, at_100},
    {SRA3, O::Portrait, simplex, all(6), 5, 5, B::None, C::None, 0.1, n_up(2, 2), P::RepeatLast,
     grid(148, 210), corner_and_cut_lines, at_100},
    {SRA3, O::Landscape, simplex, all(5), 2, 2, B::None, C::None, 0.1, step_repeat(4, 2), P::RepeatLast,
     grid(105, 148), corner, at_100},
    {SRA3, O::Landscape, short_edge, all(8), 6, 0, B::PerfectBound16, C::None, 0.1, booklet, P::PadBlanks,
     spread, corner, at_100},
    {SRA3, O::Landscape, simplex, all(6), 4, 4, B::None, C::None, 0.1, cut_stack(2, 4), P::RepeatLast,
     grid(210, 74), corner_and_cut_lines, at_100},
    {A4, O::Portrait, simplex, all(0), 0, 0, B::None, C::None, 0.1, step_repeat(3, 8), P::RepeatLast,
     grid(70, 37), no_marks, at_100},
    {SRA3, O::Portrait, simplex, all(10), 3, 3, B::None, C::None, 0.1, step_repeat(3, 8), P::RepeatLast,
     growing_grid, corner, at_100},
    // The A4 page's trim in the middle of SRA3, its bleed around it.
    {SRA3, O::Portrait, simplex, all(0), 0, 0, B::None, C::None, 0.1, n_up(1, 1), P::RepeatLast,
     grid(210, 297), no_marks, at_100},
    {SRA3, O::Portrait, simplex, all(5), 3, 3, B::None, C::None, 0.1, n_up(2, 2), P::RepeatLast,
     grid(148, 210), corner, at_100},
    {A4, O::Landscape, short_edge, all(0), 0, 0, B::SaddleStitch, C::None, 0.1, booklet, P::PadBlanks,
     spread, corner, at_100},
    {A4, O::Portrait, simplex, all(5), 2, 2, B::None, C::None, 0.1, n_up(2, 1), P::RepeatLast,
     grid(99, 210), corner, at_100},
    {A4, O::Portrait, simplex, all(20), 0, 0, B::None, C::None, 0.1, n_up(1, 2), P::RepeatLast,
     grid(117, 117), corner, at_100},
    {A3, O::Landscape, simplex, all(8), 4, 4, B::None, C::None, 0.1, n_up(4, 3), P::RepeatLast,
     grid(50, 80), corner, at_100},
    {A5, O::Landscape, short_edge, all(0), 0, 0, B::SaddleStitch, C::None, 0.1, booklet, P::PadBlanks,
     spread, corner, at_100},
    // The trifolds' A4 in the middle of SRA3 with room for its bleed, cut marks and fold
    // marks: the Z-fold's margins leave 10 mm around its panels for the bleed. The letter
    // fold's right-hand panel, folded in first, is 3 mm narrower than the others.
    {SRA3, O::Landscape, short_edge, {45, 66.5, 45, 66.5}, 0, 0, B::None, C::None, 0.1, n_up(3, 1),
     P::PadBlanks, grid(99, 210), corner_and_folds_of_3, at_100},
    {SRA3, O::Landscape, short_edge, {55, 76.5, 55, 76.5}, 0, 0, B::None, C::None, 0.1, n_up(3, 1),
     P::PadBlanks, panels(100, 100, 97), corner_and_folds_of_3, at_100},
    // The gatefold's 420 × 297 mm in the middle of SRA3: its margins hold up to 4.5 mm of
    // bleed, beyond which its corner marks still reach no further than the sheet's edge.
    {SRA3, O::Landscape, short_edge, {7, 10.5, 7, 10.5}, 0, 0, B::None, C::None, 0.1, n_up(4, 1),
     P::PadBlanks, grid(105, 297), corner_and_folds_of_4, at_100},
    // The French fold's four A6 pages, meeting at both folds, in the middle of SRA3 like the
    // Z-fold's A4, 10 mm around it for the bleed.
    {SRA3, O::Portrait, long_edge, {66.5, 45, 66.5, 45}, 0, 0, B::SaddleStitch, C::None, 0.1, cross_folded,
     P::PadBlanks, cross_fold(105, 148), corner, at_100},
    {A4, O::Landscape, simplex, all(0), 0, 0, B::None, C::None, 0.1, work_turn, P::PadBlanks, spread,
     corner, at_100},
    // Margins that hold the two A4 pages with 3 mm of bleed, their corner marks beyond.
    {SRA3, O::Landscape, short_edge, all(8), 8, 0, B::None, C::None, 0.1, n_up(2, 1), P::PadBlanks,
     grid(210, 297), corner, at_100},
    {A4, O::Landscape, short_edge, all(0), 0, 0, B::SaddleStitch, C::None, 0.1, booklet, P::PadBlanks,
     spread, corner, at_100},
    {SRA3, O::Portrait, long_edge, all(6), 3, 3, B::None, C::None, 0.1, n_up(2, 4), P::RepeatLast,
     grid(148, 105), corner, at_100},
    {Tabloid, O::Landscape, short_edge, all(6), 3, 3, B::None, C::None, 0.1, n_up(2, 2), P::RepeatLast,
     grid(152.4, 101.6), corner, at_100},
    {A4, O::Portrait, simplex, all(0), 0, 0, B::None, C::None, 0.1, n_up(1, 3), P::RepeatLast,
     grid(210, 99), corner, at_100},
    {A4, O::Portrait, simplex, all(0), 0, 0, B::None, C::None, 0.1, n_up(1, 2), P::RepeatLast,
     grid(148, 148), corner, at_100},
    {A4, O::Portrait, simplex, all(0), 0, 0, B::None, C::None, 0.1, n_up(2, 2), P::RepeatLast,
     grid(105, 105), corner, at_100},
}};

// ---- Building one entry ----------------------------------------------------------------

Binding binding_of(BindingChoice choice) {
  // The 16 of the two signature bindings agrees with the 16-page signatures their catalogue
  // entries describe, so the two have to change together.
  switch (choice) {
    case BindingChoice::None: return binding::None{};
    case BindingChoice::SaddleStitch: return binding::SaddleStitch{};
    case BindingChoice::PerfectBound16: return binding::PerfectBound{16};
    case BindingChoice::SectionSewing16: return binding::SectionSewing{16};
  }
  // Reached only with a value outside the enum; it gives every path a result.
  return binding::None{};
}

ImpositionKind kind_of(KindRow row) {
  switch (row.tag) {
    // The order is copied into a container of the imposition's own, so the finished template no
    // longer depends on the table. For the plain grids this copy is empty.
    case KindTag::NUp: return imposition::NUp{row.cols, row.rows, {row.sheet_order.begin(), row.sheet_order.end()}};
    // The 1 is the source page that gets repeated.
    case KindTag::StepRepeat: return imposition::StepRepeat{row.cols, row.rows, 1};
    case KindTag::CutStack: return imposition::CutStack{row.cols, row.rows};
    case KindTag::Booklet: return imposition::Booklet{};
    case KindTag::WorkTurn: return imposition::WorkTurn{};
  }
  // As in `binding_of`, only a tag outside the enum gets here.
  return imposition::Booklet{};
}

BuiltinLayout layout_of(const LayoutRow& row) {
  BuiltinLayout layout;
  // The sheet's id is new on every call, unlike the template's, which follows from its name. Two
  // runs over the same row thus give sheets that are equal in everything but the id, and comparing
  // whole templates would show a difference.
  layout.sheet = SheetDef{.id = Ulid::generate(),
                          .library = row.sheet.library,
                          .name = std::string(row.sheet.name),
                          .width_pt = mm(row.sheet.width_mm),
                          .height_pt = mm(row.sheet.height_mm),
                          .printable_margins_pt = {},
                          .notes = std::nullopt};
  // The sheet above keeps its upright sides; the orientation is stored beside it and takes effect
  // only when something asks `oriented_sheet_size`. Code that reads the sheet's width directly
  // gets the short side even for a landscape layout.
  layout.orientation = row.orientation;
  layout.margins = {mm(row.margins.top), mm(row.margins.right), mm(row.margins.bottom), mm(row.margins.left)};
  layout.gutter = {mm(row.gutter_h), mm(row.gutter_v)};
  layout.bleed.retain_trim_size = true;
  layout.bleed.auto_bleed = AutoBleed::None;
  layout.bleed.mode = BleedMode::AutoFromTrimBleedBox;
  layout.bleed.manual = {};
  layout.duplex = row.duplex;
  layout.binding = binding_of(row.binding);
  // Paper thickness is the one length that stays in millimetres here, as its field's name says.
  layout.creep = CreepConfig{
      .method = row.creep, .paper_thickness_mm = row.paper_thickness_mm, .manual_total_override_mm = std::nullopt};
  return layout;
}

// Shared by the corner marks and the fold marks, which differ in line style alone: about 14.17 pt
// long, with an offset of about 5.67 pt. A change here reaches both kinds.
MarkStyle fine_mark(MarkLineStyle style) {
  return MarkStyle{
      .length_pt = mm(5), .weight_pt = 0.25, .offset_pt = mm(2), .color = mark_color::Registration{}, .style = style};
}

// The panels of `row`: side by side from the margins' lower-left corner, the usable height.
std::vector<Rect> panel_rects(const MasterRow& row, const BuiltinLayout& layout) {
  // The height is taken from the sheet as turned, since the margins belong to that side. The
  // letter fold's landscape SRA3 gives 320 - 55 - 55 = 210 mm, exactly the height of its panels.
  const double H = oriented_sheet_size(layout).second;
  const auto& m = layout.margins;
  std::vector<Rect> rects;
  // The panels follow one another without a gap, ignoring the gutter. The letter fold's begin at
  // 76.5, 176.5 and 276.5 mm, and the last ends at 373.5 mm, which is where the right margin of
  // 76.5 mm starts. Nothing here stops wider panels from running into that margin, so widths and
  // margins must be chosen together.
  double x = m.left;
  for (double w : row.panels_mm) {
    rects.push_back(Rect{x, m.bottom, mm(w), (H - m.top) - m.bottom});
    x += mm(w);
  }
  return rects;
}

// The right edge of every panel but the last, left to right. Panels of a declared width
// stand side by side in the middle of the margins, as the planner packs them, with room
// around them for their bleed.
std::vector<double> fold_positions(const MasterRow& master, std::uint32_t panels, const BuiltinLayout& layout) {
  std::vector<double> positions;
  if (master.shape == Shape::Panels) {
    const auto rects = panel_rects(master, layout);
    // Written as i + 1 < size and not as i < size - 1, which would wrap around for an empty list.
    for (std::size_t i = 0; i + 1 < rects.size(); ++i) positions.push_back(rects[i].x + rects[i].w);
    return positions;
  }
  // Cells without a declared width fill their slots, so the slots' own edges are the folds. Only a
  // grid with a declared width goes on to the block below.
  if (master.shape != Shape::Grid || master.cell_w_mm <= 0) return panel_fold_positions(layout, panels);
  const double W = oriented_sheet_size(layout).first;
  const auto& m = layout.margins;
  const double w = mm(master.cell_w_mm), gutter = layout.gutter.h;
  // The width of all panels with the gutters between them: for the Z-fold 3 × 99 = 297 mm, with no
  // gutter.
  const double block = panels * w + (panels - 1.0) * gutter;
  // Half of the spare width goes on each side. The Z-fold has 317 mm between its margins, so 20 mm
  // are spare and the block starts at 66.5 + 10 = 76.5 mm.
  const double left = m.left + (((W - m.left) - m.right) - block) / 2;
  // Each position is the middle of the gutter after panel i, or the shared edge where there is
  // none. The Z-fold gets 175.5 and 274.5 mm; the slots' edges would have given about 172.2 mm for
  // the first, beside the real fold. The gatefold's block starts at 15 mm, so its edges are at
  // 120, 225 and 330 mm.
  for (std::uint32_t i = 1; i < panels; ++i) positions.push_back(left + i * w + (i - 0.5) * gutter);
  return positions;
}

MarkConfig marks_of(const MarksRow& row, const MasterRow& master, const BuiltinLayout& layout) {
  MarkConfig marks;
  if (row.corner) marks.cut.corner_marks = fine_mark(MarkLineStyle::LCorner);
  if (row.cut_lines) {
    // The lines are as long as the oriented sheet is wide, so the layout has to have its
    // orientation before the marks are made.
    marks.cut.full_sheet_lines = MarkStyle{.length_pt = oriented_sheet_size(layout).first,
                                           .weight_pt = 0.1,
                                           .offset_pt = 0,
                                           .color = mark_color::Registration{},
                                           .style = MarkLineStyle::Solid};
    marks.cut.inner_cell_mode = InnerCellMode::TwoParallel;
  } else {
    marks.cut.inner_cell_mode = InnerCellMode::Auto;
  }
  if (row.fold_panels) {
    // The positions come from the same master row as the cells, which keeps folds and panels
    // together when a width or a margin changes. The two indices are used unchecked, so `folds`
    // has to fit the number of panels.
    const auto edges = fold_positions(master, row.fold_panels, layout);
    marks.fold = FoldMarkConfig{.style = fine_mark(MarkLineStyle::Dashed),
                                .additional_positions_pt = {edges[row.folds[0]], edges[row.folds[1]]}};
  }
  return marks;
}

// A caller that gives no angle stores -1, which differs from an explicit 0: the cross fold passes
// 0 for its lower row and 180 for its upper one.
CellDef cell(std::uint32_t index, Rect rect, double rotation_deg = -1) {
  return CellDef{.index = index, .rect_pt = rect, .rotation_deg = rotation_deg};
}

// Makes the cells for one shape and moves the marks into the master, so the caller has no marks
// left afterwards. Cells are numbered from 0 in the order they are added; `kind` is read for the
// two grid shapes alone.
Master master_of(const MasterRow& row, const KindRow& kind, const BuiltinLayout& layout, MarkConfig marks) {
  switch (row.shape) {
    case Shape::FullSheet:
      // Takes the sheet as listed, neither turned nor reduced by margins. That suits the one row
      // using this shape, which has Auto orientation and no margins; a landscape row would get an
      // upright cell here.
      return Master{{cell(0, {0, 0, layout.sheet.width_pt, layout.sheet.height_pt})}, std::move(marks)};
    case Shape::Spread: return spread_master(layout, std::move(marks));
    case Shape::Grid: {
      std::optional<Size> size;
      // The width alone decides whether a size was declared, so a grid that gives a width has to
      // give a height as well.
      if (row.cell_w_mm > 0) size = Size{mm(row.cell_w_mm), mm(row.cell_h_mm)};
      return grid_master(layout, kind.cols, kind.rows, size, std::move(marks));
    }
    case Shape::GrowingGrid: {
      Master master = grid_master(layout, kind.cols, kind.rows, std::nullopt, std::move(marks));
      // The grid is still needed for the number of cells and their indices, 24 for three columns
      // by eight rows; only the rectangles are emptied, which is how a cell declares no size.
      for (CellDef& c : master.cells) c.rect_pt = {};
      return master;
    }
    case Shape::Panels: {
      // The page goes on its panel, not on an equal share of the sheet.
      Master master{{}, std::move(marks)};
      const auto rects = panel_rects(row, layout);
      for (std::uint32_t i = 0; i < rects.size(); ++i) {
        master.cells.push_back(cell(i, rects[i]));
        // The same rectangle is set twice, as the cell's own and as its override; both must change
        // together if a panel moves.
        master.cells.back().rect_override_pt = rects[i];
      }
      return master;
    }
    case Shape::CrossFold: {
      // The top row turned upside down, so that the pages read upright once folded.
      Master master{{}, std::move(marks)};
      const auto [W, H] = oriented_sheet_size(layout);
      const auto& m = layout.margins;
      const double w = mm(row.cell_w_mm), h = mm(row.cell_h_mm);
      // Centres the two columns between the margins. On upright SRA3 the usable width is 320 - 90
      // = 230 mm, the pages take 210 mm, and the block starts at 45 + 10 = 55 mm.
      const double left = m.left + (((W - m.left) - m.right) - 2 * w) / 2;
      // The same for the two rows: 450 - 133 = 317 mm usable, 296 mm taken, so the block starts at
      // 66.5 + 10.5 = 77 mm.
      const double bottom = m.bottom + (((H - m.top) - m.bottom) - 2 * h) / 2;
      for (std::uint32_t i = 0; i < 4; ++i) {
        // Cells 0 and 1 form the upper row, 2 and 3 the lower one, and an odd index is the right
        // column. In millimetres the columns start at 55 and 160 and the rows at 225 and 77. The
        // cells touch without a gutter, because both folds run along their shared edges.
        const Rect slot{left + (i % 2) * w, bottom + (i < 2 ? h : 0), w, h};
        master.cells.push_back(cell(i, slot, i < 2 ? 180 : 0));
      }
      return master;
    }
  }
  return Master{};
}

}  // namespace

TemplateMeta builtin_template_meta(std::string name, std::string category, std::vector<std::string> tags,
                                   std::string icon, bool quick_layout, std::string description) {
  TemplateMeta meta;
  // A version 5 UUID is a hash of namespace and name, so a built-in has the same id in every run
  // and on every machine, and two built-ins of one name would share it. This has to stay ahead of
  // the move below, which takes the name away.
  meta.id = Uuid::v5(builtin_id_namespace, name);
  meta.schema_version = template_schema_version;
  meta.name = std::move(name);
  meta.category = std::move(category);
  meta.tags = std::move(tags);
  meta.description = std::move(description);
  meta.icon = std::move(icon);
  meta.quick_layout = quick_layout;
  meta.builtin = true;
  return meta;
}

// Takes its parts by value and moves from the larger ones, so a caller can hand over its
// temporaries. What the tables do not vary, such as colour handling and reading direction, is set
// here alike for each built-in.
Template assemble_builtin_template(TemplateMeta meta, BuiltinLayout layout, ImpositionKind kind,
                                   OverflowPolicy overflow, std::string page_range, Master master_front) {
  Template tpl;
  tpl.meta = std::move(meta);
  tpl.sheet = std::move(layout.sheet);
  tpl.orientation = layout.orientation;
  tpl.margins = layout.margins;
  tpl.gutter = layout.gutter;
  tpl.bleed = layout.bleed;
  tpl.duplex = layout.duplex;
  tpl.binding = layout.binding;
  tpl.creep = layout.creep;
  tpl.imposition = ImpositionConfig{std::move(kind), overflow, std::move(page_range)};
  // The back starts as a copy of the front, marks and cell rotations included, and has to be taken
  // before the next line moves the front away. A single-sided template gets no back master, yet is
  // still flagged as having a derived back.
  if (tpl.duplex) tpl.master_back = master_front;
  tpl.master_front = std::move(master_front);
  tpl.back_is_derived = true;
  // Colours are passed through in every built-in, and no ink limit is set.
  tpl.color = ColorConfig{.mode = ColorMode::PassThrough,
                          .output_profile = OutputProfile::CoatedFogra39,
                          .intent = RenderingIntent::Relative,
                          .bpc = true,
                          .tac_limit_pct = std::nullopt,
                          .convert_spots = false,
                          .flavour = PdfFlavour::Pdf17};
  tpl.vdp_skeleton = std::nullopt;
  tpl.half_form = HalfForm::None;
  tpl.binding_axis = BindingAxis::Auto;
  tpl.reading_direction = ReadingDirection::Ltr;
  tpl.gripper_anchor = GripperAnchor::GripperSide;
  tpl.cover = default_template_cover();
  tpl.target_sheets = std::nullopt;
  return tpl;
}

// The sides swap only when they contradict the orientation: A4 as landscape gives 297 × 210 mm,
// while a sheet already wide enough stays as it is. Auto returns the sides as listed, and a square
// sheet is the same either way.
std::pair<double, double> oriented_sheet_size(const BuiltinLayout& layout) {
  const double w = layout.sheet.width_pt;
  const double h = layout.sheet.height_pt;
  switch (layout.orientation) {
    case Orientation::Portrait: return w > h ? std::pair{h, w} : std::pair{w, h};
    case Orientation::Landscape: return w < h ? std::pair{h, w} : std::pair{w, h};
    case Orientation::Auto: break;
  }
  return {w, h};
}

std::vector<Rect> grid_rects(const BuiltinLayout& layout, std::uint32_t cols, std::uint32_t rows) {
  // The order of the operations is part of the result: the slots' values are exactly these.
  const auto [W, H] = oriented_sheet_size(layout);
  // The margins are applied to the turned sheet, so the top margin is always measured from the
  // upper edge as printed.
  const auto& m = layout.margins;
  const double h = layout.gutter.h;
  const double v = layout.gutter.v;
  const double aw = (W - m.left) - m.right;
  const double ah = (H - m.top) - m.bottom;
  // What the margins and the inner gutters leave is shared equally, and both counts must be at
  // least 1. For 2 × 5 cards on A4 with 8 mm margins and 5 mm gutters, a slot is (194 - 5) / 2 =
  // 94.5 mm wide and (281 - 20) / 5 = 52.2 mm high.
  const double cw = (aw - (cols - 1.0) * h) / cols;
  const double ch = (ah - (rows - 1.0) * v) / rows;
  std::vector<Rect> slots;
  slots.reserve(std::size_t{cols} * rows);
  for (std::uint32_t i = 0; i < rows; ++i) {
    // Rows run from the top down although y grows upwards, so slot 0 is at the upper left. In the
    // same example the first row starts at 289 - 52.2 = 236.8 mm and ends at the top margin, and
    // the fifth starts at 8 mm, right on the bottom margin.
    const double y = ((ah + m.bottom) - (i + 1.0) * ch) - i * v;
    // Within a row the slots go from left to right, which makes the index row × columns + column.
    // The masters number their cells by this order.
    for (std::uint32_t k = 0; k < cols; ++k) slots.push_back(Rect{k * (h + cw) + m.left, y, cw, ch});
  }
  return slots;
}

// Makes one cell for each slot. Without a cell size the cell is the slot itself; with one, the
// slot only decides where the cell's centre lies.
Master grid_master(const BuiltinLayout& layout, std::uint32_t cols, std::uint32_t rows, std::optional<Size> cell_size,
                   MarkConfig marks) {
  Master master{{}, std::move(marks)};
  const auto slots = grid_rects(layout, cols, rows);
  master.cells.reserve(slots.size());
  for (std::uint32_t i = 0; i < slots.size(); ++i) {
    Rect r = slots[i];
    if (cell_size) {
      // The slack is split evenly. A 90 × 50 mm card in a slot of 94.5 × 52.2 mm moves 2.25 mm to
      // the right and 1.1 mm up, so the first card's corner is at 10.25 and 237.9 mm. A cell
      // larger than its slot would get a negative shift and overlap its neighbours.
      r = Rect{r.x + (r.w - cell_size->w) * 0.5, r.y + (r.h - cell_size->h) * 0.5, cell_size->w, cell_size->h};
    }
    master.cells.push_back(cell(i, r));
  }
  return master;
}

// Splits the area between the margins into two equal cells beside one another, the left one being
// cell 0, with the horizontal gutter between them. No page size enters into it.
Master spread_master(const BuiltinLayout& layout, MarkConfig marks) {
  const auto [W, H] = oriented_sheet_size(layout);
  const auto& m = layout.margins;
  const double h = layout.gutter.h;
  const double ch = (H - m.top) - m.bottom;
  // On landscape SRA4 with 7.5 mm margins and a 4 mm gutter this is (320 - 15 - 4) / 2 = 150.5 mm.
  // The cells then start at 7.5 and 162 mm, and the second ends at 312.5 mm, where the right
  // margin begins.
  const double cw = (((W - m.left) - m.right) - h) * 0.5;
  return Master{{cell(0, {m.left, m.bottom, cw, ch}), cell(1, {(m.left + cw) + h, m.bottom, cw, ch})},
                std::move(marks)};
}

// The folds of panels that fill their slots: the right edge of each slot in a single row, except
// the last. With a gutter this is the panel's own edge, not the middle of the gap, and a single
// panel has no fold.
std::vector<double> panel_fold_positions(const BuiltinLayout& layout, std::uint32_t panels) {
  const auto slots = grid_rects(layout, panels, 1);
  std::vector<double> positions;
  for (std::size_t i = 0; i + 1 < slots.size(); ++i) positions.push_back(slots[i].x + slots[i].w);
  return positions;
}

// Builds the whole list afresh on each call, in catalogue order; nothing is cached but the
// catalogue's text, so a caller may change or move what it gets.
std::vector<Template> builtin_templates() {
  const auto& metas = catalogue();
  std::vector<Template> templates;
  templates.reserve(layouts.size());
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    const LayoutRow& row = layouts[i];
    // The loop runs over `layouts` and indexes the catalogue unchecked, so the catalogue must have
    // at least as many entries.
    const MetaRow& m = metas[i];
    BuiltinLayout layout = layout_of(row);
    // Marks come before the master because they are moved into it, and both have to be made while
    // `layout` is still whole, since it is given away further down.
    MarkConfig marks = marks_of(row.marks, row.master, layout);
    Master front = master_of(row.master, row.kind, layout, std::move(marks));
    if (row.fit == Fit::At100) {
      // Has to happen before the assembly, which copies the front into the back: set here, the
      // mode reaches both sides of a duplex template. Rows with `fit_cells` keep the mode a new
      // cell has by default.
      for (CellDef& c : front.cells) c.fit_mode = FitMode::ActualSize;
    }
    // The catalogue's views become strings and its tags are copied, because the catalogue is
    // shared by later calls and must stay as it is. The layout, by contrast, belongs to this round
    // of the loop and is moved.
    templates.push_back(assemble_builtin_template(
        builtin_template_meta(std::string(m.name), std::string(m.category), m.tags, std::string(m.icon), m.quick_layout,
                              std::string(m.description)),
        std::move(layout), kind_of(row.kind), row.overflow, "all", std::move(front)));
  }
  return templates;
}

}  // namespace folv::templates
