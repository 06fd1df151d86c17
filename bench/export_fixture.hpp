// What the export benchmarks share: a generated sample input of letter pages, a job
// over it, and the process's resident memory with its peak, which can be reset.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "folv/core/job.hpp"
#include "folv/sheet/builtin_font.hpp"
#include "pdf_file.hpp"
#include "process_memory.hpp"

namespace folv::bench {

namespace core = folv::core;

inline constexpr double kPageW = 612, kPageH = 792;

// What the pages of a sample paint.
enum class SampleColours {
  // CMYK rectangles and a line of text in a font that is not embedded.
  Cmyk,
  // RGB rectangles, one RGB image that every page shows and a line of text in one
  // embedded TrueType font: what a PDF/X-1a export converts.
  Rgb,
};

// `pages` pages, each filling 60 rectangles and showing a line of text in a font all
// pages share; with `contents` set, page n shows content stream n mod `contents`, so that
// pages share their content, a page of running text each, as a manual's pages do.
inline std::string sample_pdf(std::uint32_t pages, SampleColours colours = SampleColours::Cmyk,
                              std::uint32_t contents = 0) {
  const bool rgb = colours == SampleColours::Rgb;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string resources = "/Font << /F1 3 0 R >>";
  if (rgb) {
    const auto font = folv::sheet::builtin_font_data();
    std::string widths;
    for (int c = 32; c <= 126; ++c) widths += "556 ";
    objects[2] = fmt::format(
        "<< /Type /Font /Subtype /TrueType /BaseFont /Roboto /FirstChar 32 /LastChar 126 /Widths [{}] "
        "/Encoding /WinAnsiEncoding /FontDescriptor 4 0 R >>",
        widths);
    objects.push_back(
        "<< /Type /FontDescriptor /FontName /Roboto /Flags 32 /FontBBox [-737 -271 1176 1056] /ItalicAngle 0 "
        "/Ascent 928 /Descent -244 /CapHeight 711 /StemV 80 /FontFile2 5 0 R >>");
    objects.push_back(fmt::format("<< /Length {0} /Length1 {0} >>\nstream\n{1}\nendstream", font.size(),
                                  std::string_view(reinterpret_cast<const char*>(font.data()), font.size())));
    std::string samples;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x)
        samples += {static_cast<char>(x * 4), static_cast<char>(y * 4), static_cast<char>(128)};
    }
    objects.push_back(
        fmt::format("<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                    "/Length {} >>\nstream\n{}\nendstream",
                    samples.size(), samples));
    resources += " /XObject << /Im0 6 0 R >>";
  }
  std::string kids;
  std::vector<std::size_t> shared_ids;  // the content stream of each layout, once written
  for (std::uint32_t page = 0; page < pages; ++page) {
    const std::size_t id = objects.size() + 1;
    kids += fmt::format("{} 0 R ", id);
    if (contents != 0 && page >= contents) {
      objects.push_back(
          fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << {} >> /Contents {} 0 R >>",
                      resources, shared_ids[page % contents]));
      continue;
    }
    if (contents != 0) shared_ids.push_back(id + 1);
    std::string content;
    for (int row = 0; row < 10; ++row) {
      for (int column = 0; column < 6; ++column) {
        content += fmt::format("0.{} 0.{} 0.{}{} {} {} 80 60 re f\n", (page + row) % 10, (row + column) % 10, column,
                               rgb ? " rg" : " 0 k", 20 + 95 * column, 40 + 70 * row);
      }
    }
    if (rgb) content += "q 200 0 0 200 206 296 cm /Im0 Do Q\n";
    content += fmt::format("BT /F1 18 Tf 40 760 Td (Page {} of the sample) Tj ET\n", page + 1);
    // A manual's layout: a page of running text.
    for (int line = 0; contents != 0 && line < 150; ++line) {
      content += fmt::format("BT /F1 4 Tf 20 {} Td (Line {} of the text that fills a page of the manual) Tj ET\n",
                             30 + 5 * line, line);
    }
    objects.push_back(
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << {} >> /Contents {} 0 R >>",
                    resources, id + 1));
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}endstream", content.size(), content));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  return folv::pdf::testing::pdf_from_objects(objects);
}

// The sample of `pages` pages in the temporary folder, written once per process; it
// stays there (its path is printed) so that other tools can be timed on the same file.
inline std::filesystem::path sample_path(std::uint32_t pages, SampleColours colours = SampleColours::Cmyk,
                                         std::uint32_t contents = 0) {
  auto path = std::filesystem::temp_directory_path() /
              fmt::format("folv_export_{}{}{}.pdf", pages, colours == SampleColours::Rgb ? "_rgb" : "",
                          contents != 0 ? fmt::format("_{}_contents", contents) : "");
  if (!std::filesystem::exists(path)) {
    folv::pdf::testing::write_bytes(path, sample_pdf(pages, colours, contents));
    std::fprintf(stderr, "sample: %s\n", path.c_str());
  }
  return path;
}

// An input record of the sample of `pages` letter pages at `path`.
inline core::Input sample_input(const std::filesystem::path& path, std::uint32_t pages) {
  core::Input input;
  input.id = core::Ulid{0, 1};
  input.stored_path = path.string();
  input.filename = path.filename().string();
  input.pages = pages;
  input.page_size_pt = {kPageW, kPageH};
  return input;
}

// Colours passed through, no bleed: the cost measured is planning, embedding and writing.
inline core::Job sample_job(core::Input input, core::ImpositionKind kind, core::Binding binding,
                            std::optional<core::Duplex> duplex, double sheet_w, double sheet_h) {
  core::Job job;
  job.name = "Benchmark";
  job.sheet.width_pt = sheet_w;
  job.sheet.height_pt = sheet_h;
  job.orientation = core::Orientation::Auto;
  job.imposition.kind = std::move(kind);
  job.imposition.overflow = core::OverflowPolicy::PadBlanks;
  job.binding = std::move(binding);
  job.duplex = duplex;
  job.bleed.mode = core::BleedMode::PerSide;
  job.color.mode = core::ColorMode::PassThrough;
  job.color.flavour = core::PdfFlavour::Pdf17;
  job.inputs.push_back(std::move(input));
  return job;
}

// A saddle-stitched booklet of the input's pages on sheets of two pages side by side.
inline core::Job booklet_job(core::Input input) {
  const core::Size page = input.page_size_pt;
  return sample_job(std::move(input), core::imposition::Booklet{}, core::binding::SaddleStitch{},
                    core::Duplex::LongEdge, 2 * page.w, page.h);
}

// The job as a PDF/X-4 export with corner crop marks on every sheet side.
inline core::Job pdfx4_with_crop_marks(core::Job job) {
  job.color.flavour = core::PdfFlavour::PdfX4;
  job.master_front.marks.cut.corner_marks =
      core::MarkStyle{14.17, 0.25, 8.5, core::mark_color::Registration{}, core::MarkLineStyle::LCorner};
  return job;
}

}  // namespace folv::bench
