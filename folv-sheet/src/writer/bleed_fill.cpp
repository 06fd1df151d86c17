/*
 * Fills a placed page's bleed area by drawing its form again, clipped and transformed.
 * append_bleed_fill either enlarges the whole graphic once or draws a strip for each side lacking
 * bleed and then the corners, from mirrored or stretched copies. Each piece goes through
 * draw_cell_content, which appends a self-contained group of PDF operators. Adjustments are
 * applied after the cell's own transform, so they work in the coordinates of the trim rectangle.
 */
#include "writer/bleed_fill.hpp"

#include <algorithm>
#include <cmath>

namespace folv::sheet {
namespace {

// Divisor floor of the stretch factors, so that a trim area of width 0 stays finite.
constexpr double kMinTrimExtent = 1e-6;

// The matrix `s` applied after `m`: a point goes through `m` first.
plan::Transform after(const plan::Transform& s, const plan::Transform& m) {
  return {s.a * m.a + s.c * m.b, s.b * m.a + s.d * m.b,       s.a * m.c + s.c * m.d,
          s.b * m.c + s.d * m.d, s.a * m.e + s.c * m.f + s.e, s.b * m.e + s.d * m.f + s.f};
}

// The translation keeps `about` in place: with s = 1.1 and about = 100, x = 100 gives 110 - 10 =
// 100.
plan::Transform scale_x(double s, double about) { return {s, 0, 0, 1, about * (1 - s), 0}; }
plan::Transform scale_y(double s, double about) { return {1, 0, 0, s, 0, about * (1 - s)}; }

bool needs(double bleed) { return bleed > 0; }

}  // namespace

void draw_cell_content(std::string_view form_name, std::vector<ContentOp>& ops, const core::Rect& clip,
                       const plan::Transform& m) {
  // The clip is set before "cm", so it is in the coordinates outside the form's matrix; "n" ends
  // the path unpainted, and "Q" undoes clip and matrix for the next piece.
  ops.push_back({"q", {}});
  ops.push_back({"re", {real_operand(clip.x), real_operand(clip.y), real_operand(clip.w), real_operand(clip.h)}});
  ops.push_back({"W", {}});
  ops.push_back({"n", {}});
  ops.push_back({"cm",
                 {real_operand(m.a), real_operand(m.b), real_operand(m.c), real_operand(m.d), real_operand(m.e),
                  real_operand(m.f)}});
  ops.push_back({"Do", {pdf::Object::name(form_name)}});
  ops.push_back({"Q", {}});
}

void append_bleed_fill(std::string_view form_name, const plan::PlacedCell& cell, core::AutoBleed mode,
                       std::vector<ContentOp>& ops) {
  const auto [tx, ty, tw, th] = cell.trim_rect_pt;
  const core::Bleed& e = cell.effective_bleed;
  const double L = e.left, R = e.right, T = e.top, B = e.bottom;
  const plan::Transform& m = cell.transform;
  // Used only as a divisor; the clips keep the real trim size.
  double width = std::max(tw, kMinTrimExtent);
  double height = std::max(th, kMinTrimExtent);

  if (mode == core::AutoBleed::EnlargeGraphic) {
    // With tw = 100 and L = R = 3 the factor is 1.06, which moves each side edge out by 3 around
    // the trim centre.
    double sx = (tw + L + R) / width;
    double sy = (th + T + B) / height;
    double cx = tx + tw / 2;
    double cy = ty + th / 2;
    draw_cell_content(form_name, ops, {tx - L, ty - B, tw + L + R, th + T + B},
                      after({sx, 0, 0, sy, cx * (1 - sx), cy * (1 - sy)}, m));
    return;
  }
  if (mode != core::AutoBleed::MirrorEdge && mode != core::AutoBleed::ScaleAndClip) return;

  // `bleed` is the width to fill on each side, `e` the whole width out to the bleed edge. With L =
  // 3 and b.left = 1 the strip covers the outermost point, from tx - 3 to tx - 2.
  const core::Bleed& b = cell.bleed;
  bool mirror = mode == core::AutoBleed::MirrorEdge;
  struct Strip {
    double bleed;
    core::Rect clip;
    plan::Transform mirrored;
    plan::Transform stretched;
  };
  // Mirroring reflects about the near trim edge: x becomes 2 * tx - x on the left. Stretching
  // holds the opposite edge and moves the near one to the bleed edge: tw = 100 and L = 3 give
  // 1.03. The order matters, as the corners take strips by index.
  const Strip strips[] = {
      {b.left, {tx - L, ty, b.left, th}, {-1, 0, 0, 1, 2 * tx, 0}, scale_x((tw + L) / width, tx + tw)},
      {b.right,
       {tx + tw + R - b.right, ty, b.right, th},
       {-1, 0, 0, 1, 2 * (tx + tw), 0},
       scale_x((tw + R) / width, tx)},
      {b.top, {tx, ty + th + T - b.top, tw, b.top}, {1, 0, 0, -1, 0, 2 * (ty + th)}, scale_y((th + T) / height, ty)},
      {b.bottom, {tx, ty - B, tw, b.bottom}, {1, 0, 0, -1, 0, 2 * ty}, scale_y((th + B) / height, ty + th)},
  };
  for (const Strip& strip : strips) {
    if (!needs(strip.bleed)) continue;
    draw_cell_content(form_name, ops, strip.clip, after(mirror ? strip.mirrored : strip.stretched, m));
  }

  // The corner squares beyond two sides, as far as the page does not cover them itself: the
  // part beside the side strip and the part beside the page's own bleed of that side, each
  // drawn through the matrices of both sides.
  const auto supplied = [](double v) { return needs(v) ? v : 0.0; };
  const double sl = supplied(b.left), sr = supplied(b.right), st = supplied(b.top), sb = supplied(b.bottom);
  const Strip &left = strips[0], &right = strips[1], &top = strips[2], &bottom = strips[3];
  struct CornerPart {
    core::Rect clip;
    const Strip& side;
    const Strip& end;
  };
  // The two parts of a corner don't overlap. With L = B = 3, sl = 1 and sb = 1, the first is 1 × 3
  // and the second 2 × 1, leaving the 2 × 2 square nearest the trim to the page's own bleed.
  const CornerPart corners[] = {
      {{tx - L, ty - B, sl, B}, left, bottom},
      {{tx - L + sl, ty - B, L - sl, sb}, left, bottom},
      {{tx + tw + R - sr, ty - B, sr, B}, right, bottom},
      {{tx + tw, ty - B, R - sr, sb}, right, bottom},
      {{tx + tw + R - sr, ty + th, sr, T}, right, top},
      {{tx + tw, ty + th + T - st, R - sr, st}, right, top},
      {{tx - L, ty + th, sl, T}, left, top},
      {{tx - L + sl, ty + th + T - st, L - sl, st}, left, top},
  };
  for (const CornerPart& part : corners) {
    // Drops the empty parts, such as the first one where the side needs no fill.
    if (!(part.clip.w > 0 && part.clip.h > 0)) continue;
    // The side's matrix acts on x alone, the end's on y alone.
    const plan::Transform& across = mirror ? part.side.mirrored : part.side.stretched;
    const plan::Transform& along = mirror ? part.end.mirrored : part.end.stretched;
    // When mirroring, both factors are -1, which turns the content half round about the trim
    // corner.
    draw_cell_content(form_name, ops, part.clip, after({across.a, 0, 0, along.d, across.e, along.f}, m));
  }
}

}  // namespace folv::sheet
