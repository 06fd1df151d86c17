// Sheets read as a reader holding them does: pages that tell their number and which way up
// they stand, rendered parts of a sheet side measured on the sheet, and the back of a sheet
// seen once it is turned over.
#pragma once

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "export/press_render.hpp"
#include "fixtures.hpp"
#include "folv/core/geometry.hpp"
#include "folv/core/sheet_handling.hpp"
#include "folv/core/text.hpp"

namespace folvane::testing {

// Grey levels as pdftoppm renders them without antialiasing.
inline constexpr int kEvenGrey = 89;  // 0.35 g, the even pages
inline constexpr int kOddGrey = 166;  // 0.65 g, the odd ones
inline constexpr int kInk = 45;       // darker than either: the pages' black marks, or printer's marks
inline constexpr int kBleedGrey = 217;  // 0.85 g, the bleed around the trim of a file that has one

// Each page of `pages` is w × h pt filled in the grey of its parity, with a black head block
// near its top-left corner and its number in six black squares across its middle, the
// highest bit first; with `bleed` pt of bleed around its trim in its boxes, in a grey of its own.
inline std::filesystem::path write_numbered_pdf(const std::filesystem::path& path, std::uint32_t pages, double w,
                                                double h, double bleed = 0) {
  using folv::core::text::fixed;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  const auto box = [](double x, double y, double bw, double bh) {
    return fmt::format(" {} {} {} {} re f", fixed(x, 3), fixed(y, 3), fixed(bw, 3), fixed(bh, 3));
  };
  for (std::uint32_t number = 1; number <= pages; ++number) {
    const std::size_t page = objects.size() + 1;
    kids += fmt::format("{} 0 R ", page);
    const std::string media = fmt::format("[0 0 {} {}]", fixed(w + 2 * bleed, 4), fixed(h + 2 * bleed, 4));
    const std::string trim = bleed > 0 ? fmt::format(" /BleedBox {} /TrimBox [{} {} {} {}]", media, fixed(bleed, 4),
                                                     fixed(bleed, 4), fixed(w + bleed, 4), fixed(h + bleed, 4))
                                       : "";
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox {}{} /Resources << >> /Contents {} 0 R >>",
                                  media, trim, page + 1));
    std::string content = bleed > 0 ? "0.85 g" + box(0, 0, w + 2 * bleed, h + 2 * bleed) +
                                          fmt::format(" 1 0 0 1 {0} {0} cm ", fixed(bleed, 4))
                                    : "";
    content +=
        (number % 2 == 0 ? "0.35 g" : "0.65 g") + box(0, 0, w, h) + " 0 g" + box(0.1 * w, 0.8 * h, 0.2 * w, 0.12 * h);
    for (int bit = 0; bit < 6; ++bit)
      if (number >> (5 - bit) & 1) content += box((0.1 + 0.13 * bit) * w, 0.45 * h, 0.09 * w, 0.1 * h);
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  input_fixtures::write_bytes(path, input_fixtures::pdf_from_objects(objects));
  return path;
}

// A rendered part of one PDF page in grey, with its place on the sheet: pixel (0, 0) is the
// top-left corner of the part.
struct Grey {
  double dpi = 0;
  double x0_pt = 0, top_pt = 0;  // the part's left edge and its top edge on the sheet, y upward
  int w = 0, h = 0;
  std::string px;
  int at(int x, int y) const { return static_cast<unsigned char>(px[static_cast<std::size_t>(y) * w + x]); }
  // The level at sheet point (x, y) in pt; -1 outside the part.
  int at_pt(double x, double y) const {
    const int px_x = static_cast<int>(std::floor((x - x0_pt) * dpi / 72));
    const int px_y = static_cast<int>(std::floor((top_pt - y) * dpi / 72));
    return px_x >= 0 && px_y >= 0 && px_x < w && px_y < h ? at(px_x, px_y) : -1;
  }
  double x_pt(int x) const { return x0_pt + x * 72 / dpi; }
  double y_pt(int y) const { return top_pt - y * 72 / dpi; }
};

// Page `page` of `pdf` at `dpi`: the part (x, top, w, h) of a sheet `sheet_h` pt high, in pt;
// the whole page without a part.
inline Grey render_part(const std::filesystem::path& pdf, const std::filesystem::path& dir, int page, double dpi,
                        double sheet_h, std::optional<folv::core::Rect> part = std::nullopt) {
  std::string crop;
  Grey g{.dpi = dpi, .x0_pt = 0, .top_pt = sheet_h};
  if (part) {
    const auto px = [&](double pt) { return static_cast<long>(std::floor(pt * dpi / 72)); };
    crop = fmt::format(" -x {} -y {} -W {} -H {}", px(part->x), px(sheet_h - part->y), px(part->w), px(part->h));
    g.x0_pt = px(part->x) * 72 / dpi;
    g.top_pt = sheet_h - px(sheet_h - part->y) * 72 / dpi;
  }
  Picture p = render_grey(pdf, dir, page, dpi, crop);
  g.w = p.w;
  g.h = p.h;
  g.px = std::move(p.px);
  return g;
}

// The two sides of one sheet as rendered, and the back as a reader sees it once the sheet
// is turned over about its vertical middle line (a leaf turned as one reads it, a folded
// sheet about its vertical fold). A press turns a sheet about one of its axes: on the long
// edge, about the axis along its long edges.
struct TurnedSheet {
  Grey front, back;
  bool press_turned_about_vertical;
  double W, H;
  // The level the reader sees at (x, y) of the back, the sheet turned over.
  int back_seen(double x, double y) const {
    // Turned over about the vertical line, the reader sees at (x, y) the point of the sheet
    // that lies at (W - x, y) seen from the front. The press printed that point of the back
    // at (x, y) of the back's own picture when it turned the sheet about its vertical axis,
    // and at (W - x, H - y) when about its horizontal one.
    return press_turned_about_vertical ? back.at_pt(x, y) : back.at_pt(W - x, H - y);
  }
};

// Whether a press turning a W × H sheet on the long edge turns it about its vertical axis.
inline bool long_edge_turns_about_vertical(double W, double H) { return H >= W; }

struct ReadPage {
  bool upright = false;
  int number = 0;
  friend bool operator==(const ReadPage&, const ReadPage&) = default;
};

inline void PrintTo(const ReadPage& page, std::ostream* out) {
  *out << (page.upright ? "upright " : "upside down ") << page.number;
}

// Reads the page whose trim has its lower-left corner at (x, y) on a picture through
// `level`: upright when its head block lies at its top-left and not at its bottom-right, and
// its number from its six squares, read from the top-left as it stands.
inline ReadPage read_page(const std::function<int(double, double)>& level, double x, double y, double w, double h) {
  const auto dark = [&](double fx, double fy) {
    const int g = level(x + fx * w, y + fy * h);
    return g >= 0 && g < kInk;
  };
  ReadPage page;
  page.upright = dark(0.2, 0.86) && !dark(0.8, 0.14);
  const bool head_down = dark(0.8, 0.14) && !dark(0.2, 0.86);
  for (int bit = 0; bit < 6; ++bit) {
    const double fx = 0.145 + 0.13 * bit;
    page.number = page.number * 2 + (head_down ? dark(1 - fx, 0.5) : dark(fx, 0.5));
  }
  return page;
}

// The spans of a rendered side where its pages' grey lies along the sheet's width (`across`)
// or its height, in pt from the sheet's left or bottom edge: a column or row of pages each,
// pages that meet at a fold in one span.
inline std::vector<std::pair<double, double>> grey_spans(const Grey& side, bool across) {
  const int n = across ? side.w : side.h, m = across ? side.h : side.w;
  std::vector<std::pair<double, double>> spans;
  int start = -1;
  for (int i = 0; i <= n; ++i) {
    bool grey = false;
    for (int j = 0; i < n && j < m && !grey; ++j) {
      const int g = across ? side.at(i, j) : side.at(j, i);
      grey = std::abs(g - kEvenGrey) < 20 || std::abs(g - kOddGrey) < 20;
    }
    if (grey && start < 0) start = i;
    if (!grey && start >= 0) {
      if (across) spans.emplace_back(side.x_pt(start), side.x_pt(i));
      else spans.emplace_back(side.y_pt(i), side.y_pt(start));
      start = -1;
    }
  }
  if (!across) std::reverse(spans.begin(), spans.end());
  return spans;
}

// The pages of an exported booklet, or of its sections of `section` pages, read as they
// come once every sheet's front and back are rendered, the back turned as `duplex` turns it,
// each section's sheets stacked and folded about the vertical middle line of the sheet. The
// pages are pw × ph pt, their trims' bottom edge at `bottom`.
inline std::vector<ReadPage> read_folded_sections(const std::filesystem::path& pdf, const std::filesystem::path& dir,
                                                  folv::core::Size sheet, std::size_t sheets, std::uint32_t section,
                                                  folv::core::Duplex duplex, double pw, double ph, double bottom) {
  const double W = sheet.w, H = sheet.h, fold = W / 2;
  const bool about_vertical = (duplex == folv::core::Duplex::LongEdge) == long_edge_turns_about_vertical(W, H);
  std::vector<ReadPage> read;
  const std::uint32_t sheets_per_section = section / 4;
  for (std::uint32_t first = 0; first < sheets; first += sheets_per_section) {
    std::vector<TurnedSheet> stack;
    for (std::uint32_t s = first; s < first + sheets_per_section; ++s) {
      stack.push_back({render_part(pdf, dir, static_cast<int>(2 * s + 1), 50, H),
                       render_part(pdf, dir, static_cast<int>(2 * s + 2), 50, H), about_vertical, W, H});
    }
    const auto front = [](const TurnedSheet& f) { return [&f](double x, double y) { return f.front.at_pt(x, y); }; };
    const auto back = [](const TurnedSheet& f) { return [&f](double x, double y) { return f.back_seen(x, y); }; };
    // Outside in: each leaf's right-hand page, then its back; inside out: the back's
    // right-hand page, then the front's left-hand one.
    for (const TurnedSheet& f : stack) {
      read.push_back(read_page(front(f), fold, bottom, pw, ph));
      read.push_back(read_page(back(f), fold - pw, bottom, pw, ph));
    }
    for (auto f = stack.rbegin(); f != stack.rend(); ++f) {
      read.push_back(read_page(back(*f), fold, bottom, pw, ph));
      read.push_back(read_page(front(*f), fold - pw, bottom, pw, ph));
    }
  }
  return read;
}

// One card of a sheet of flat work: its front as printed, and its back once the sheet is
// turned as `duplex` turns it and the card is turned over as one reads it.
struct ReadCard {
  ReadPage front, back;
  friend bool operator==(const ReadCard&, const ReadCard&) = default;
};

inline void PrintTo(const ReadCard& card, std::ostream* out) {
  *out << "front ";
  PrintTo(card.front, out);
  *out << ", back ";
  PrintTo(card.back, out);
}

// Every card of sheet `sheet` (from 1) of an exported W × H sheet of flat work, found where
// its front shows the pages' grey, row by row from the top, left to right.
inline std::vector<ReadCard> read_turned_cards(const std::filesystem::path& pdf, const std::filesystem::path& dir,
                                               int sheet, folv::core::Size size, folv::core::Duplex duplex) {
  const bool about_vertical =
      (duplex == folv::core::Duplex::LongEdge) == long_edge_turns_about_vertical(size.w, size.h);
  const TurnedSheet turned{render_part(pdf, dir, 2 * sheet - 1, 100, size.h),
                           render_part(pdf, dir, 2 * sheet, 100, size.h), about_vertical, size.w, size.h};
  const auto front = [&](double x, double y) { return turned.front.at_pt(x, y); };
  const auto back = [&](double x, double y) { return turned.back_seen(x, y); };
  std::vector<ReadCard> cards;
  const auto rows = grey_spans(turned.front, false);
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    for (const auto& [left, right] : grey_spans(turned.front, true)) {
      const double w = right - left, h = row->second - row->first;
      // Turned over, the card's back lies mirrored across the reader's view.
      cards.push_back({read_page(front, left, row->first, w, h), read_page(back, size.w - right, row->first, w, h)});
    }
  }
  return cards;
}

// Pages 1 to `pages`, every one upright.
inline std::vector<ReadPage> pages_in_order(std::uint32_t pages) {
  std::vector<ReadPage> expected;
  for (std::uint32_t n = 1; n <= pages; ++n) expected.push_back({true, static_cast<int>(n)});
  return expected;
}

}  // namespace folvane::testing
