// A one-page PDF over given resources and content, for the tests that read what a page paints.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "pdf_file.hpp"

namespace folv::sheet::testing {

// One 100 × 100 page whose resources and content are given; `extra` objects follow as 5, 6, ….
inline std::string one_page_pdf(const std::string& resources, const std::string& content,
                                const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources {} /Contents 4 0 R >>", resources),
      fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content)};
  objects.insert(objects.end(), extra.begin(), extra.end());
  return pdf::testing::pdf_from_objects(objects);
}

}  // namespace folv::sheet::testing
