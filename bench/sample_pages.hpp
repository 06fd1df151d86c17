// The 1,000-page sample PDF of the export and preview benchmarks: every page fills 60
// rectangles and shows a line of text in a font shared by all pages. It stays in the
// temporary folder (its path is printed) so that other tools can be timed on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pdf_file.hpp"

namespace folv::bench {

inline constexpr std::uint32_t kPages = 1000;
inline constexpr double kPageW = 612, kPageH = 792;

inline std::string sample_pdf() {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (std::uint32_t page = 0; page < kPages; ++page) {
    std::string content;
    for (int row = 0; row < 10; ++row) {
      for (int column = 0; column < 6; ++column) {
        content += fmt::format("0.{} 0.{} 0.{} 0 k {} {} 80 60 re f\n", (page + row) % 10, (row + column) % 10, column,
                               20 + 95 * column, 40 + 70 * row);
      }
    }
    content += fmt::format("BT /F1 18 Tf 40 760 Td (Page {} of the sample) Tj ET\n", page + 1);
    const std::size_t id = objects.size() + 1;
    kids += fmt::format("{} 0 R ", id);
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents {} 0 R >>",
        id + 1));
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}endstream", content.size(), content));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, kPages);

  return folv::pdf::testing::pdf_from_objects(objects);
}

inline const std::filesystem::path& sample_path() {
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() / "folv_export_1000.pdf";
    folv::pdf::testing::write_bytes(p, sample_pdf());
    std::fprintf(stderr, "sample: %s\n", p.c_str());
    return p;
  }();
  return path;
}

}  // namespace folv::bench
