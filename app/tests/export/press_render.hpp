// Press sheets as an operator checks them: exported, checked by qpdf, rendered at 300 dpi
// and read as grey pixel rows and columns.
#pragma once

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "export/pipeline_fixtures.hpp"
#include "fixtures.hpp"
#include "folv/templates/apply.hpp"
#include "folv/templates/builtins.hpp"
#include "folvane/export/run_export.hpp"

namespace folvane::testing {

inline constexpr double kMm = 72 / 25.4;
inline constexpr double kDpi = 300;
inline constexpr double kPx = 72 / kDpi;  // one pixel in points

// `pages` pages of w × h pt, each filled to its edges in the grey `level` (0 is black).
inline std::filesystem::path write_solid_pdf(const std::filesystem::path& path, std::uint32_t pages, double w, double h,
                                             double level = 0) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (std::uint32_t i = 0; i < pages; ++i) {
    const std::size_t page = objects.size() + 1;
    kids += fmt::format("{} 0 R ", page);
    objects.push_back(
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << >> /Contents {} 0 R >>",
                    folv::core::text::fixed(w, 4), folv::core::text::fixed(h, 4), page + 1));
    const std::string content = fmt::format("{} g 0 0 {} {} re f", folv::core::text::fixed(level, 4),
                                            folv::core::text::fixed(w, 4), folv::core::text::fixed(h, 4));
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  input_fixtures::write_bytes(path, input_fixtures::pdf_from_objects(objects));
  return path;
}

// A grey picture of one rendered page, y downwards from the top as rendered.
struct Picture {
  int w = 0, h = 0;
  std::string px;
  double pixel_pt = kPx;  // one pixel in points at the resolution rendered
  unsigned char at(int x, int y) const { return static_cast<unsigned char>(px[static_cast<std::size_t>(y) * w + x]); }
  bool dark_px(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && at(x, y) < 128; }
  bool dark(double x_pt, double y_pt, double sheet_h_pt) const {
    const int x = static_cast<int>(std::floor(x_pt / pixel_pt));
    const int y = static_cast<int>(std::floor((sheet_h_pt - y_pt) / pixel_pt));
    return x >= 0 && y >= 0 && x < w && y < h && at(x, y) < 128;
  }
  // The runs of pixel row `y` (from the top) darker than `below`, as [start, end) pixel columns.
  std::vector<std::pair<int, int>> runs(int y, int below = 128) const {
    std::vector<std::pair<int, int>> out;
    for (int x = 0; x < w;) {
      while (x < w && at(x, y) >= below) ++x;
      const int start = x;
      while (x < w && at(x, y) < below) ++x;
      if (x > start) out.emplace_back(start, x);
    }
    return out;
  }
  // The same down pixel column `x`, [start, end) pixel rows from the top.
  std::vector<std::pair<int, int>> column_runs(int x, int below = 128) const {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < h;) {
      while (y < h && at(x, y) >= below) ++y;
      const int start = y;
      while (y < h && at(x, y) < below) ++y;
      if (y > start) out.emplace_back(start, y);
    }
    return out;
  }
};

// Page `page` of `pdf` rendered by pdftoppm in grey without antialiasing at `dpi`, with
// `options` (a crop, say) added to its command line.
inline Picture render_grey(const std::filesystem::path& pdf, const std::filesystem::path& dir, int page, double dpi,
                           std::string_view options = {}) {
  using folv::pdf::testing::quote;
  const std::filesystem::path out = dir / fmt::format("render-{}", page);
  auto r = folv::pdf::testing::run_tool(
      fmt::format("pdftoppm -gray -r {} -aa no -aaVector no -f {} -l {}{} -singlefile {} {}", dpi, page, page, options,
                  quote(pdf), quote(out)));
  EXPECT_EQ(r.status, 0) << r.output;
  const std::filesystem::path pgm = out.string() + ".pgm";
  std::ifstream in(pgm, std::ios::binary);
  std::string magic;
  Picture p;
  p.pixel_pt = 72 / dpi;
  int max = 0;
  in >> magic >> p.w >> p.h >> max;
  in.get();
  p.px.assign(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(magic, "P5");
  in.close();
  std::filesystem::remove(pgm);
  return p;
}

inline Picture render(const std::filesystem::path& pdf, const std::filesystem::path& dir, int page) {
  return render_grey(pdf, dir, page, kDpi);
}

// Lays the built-in template called `name` over `job`; false when there is none.
inline bool apply_builtin(folv::core::Job& job, std::string_view name) {
  const auto templates = folv::templates::builtin_templates();
  const auto tpl = std::ranges::find_if(templates, [&](const auto& t) { return t.meta.name == name; });
  if (tpl == templates.end()) return false;
  folv::templates::apply_template_to_job(*tpl, job);
  return true;
}

// Exports `job` to `out` and checks the file with qpdf.
inline std::filesystem::path export_job(const folv::core::Job& job, const std::filesystem::path& out) {
  using folv::pdf::testing::quote;
  ExportRequest request{.job = job, .output_path = out};
  RecordingSink sink;
  auto outcome = run_export(sink, folv::core::Ulid{0x0123, 0x4242}, request);
  EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message());
  auto checked = folv::pdf::testing::run_tool("qpdf --check " + quote(out));
  EXPECT_EQ(checked.status, 0) << checked.output;
  return out;
}

}  // namespace folvane::testing
