// Shared helpers of the PDF tests: a scratch folder, external tools, small documents.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "folv/pdf/document.hpp"
#include "pdf_file.hpp"

namespace folv::pdf::testing {

// A fresh folder removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "folv-pdf-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ToolResult {
  int status = -1;
  std::string output;  // stdout and stderr
};

inline ToolResult run_tool(const std::string& command) {
  ToolResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) result.output.append(chunk, got);
  int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The pages rendered by poppler at 36 dpi, one PPM image per page, concatenated.
inline std::string render_pages(const std::filesystem::path& pdf, const TempDir& dir, std::string_view prefix) {
  auto out = dir / prefix;
  auto result = run_tool("pdftoppm -r 36 " + quote(pdf) + " " + quote(out));
  if (result.status != 0) return "pdftoppm failed: " + result.output;
  std::string pixels;
  std::vector<std::filesystem::path> images;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename().string().starts_with(prefix) && entry.path().extension() == ".ppm") {
      images.push_back(entry.path());
    }
  }
  std::sort(images.begin(), images.end());
  for (const auto& image : images) pixels += read_bytes(image);
  return pixels;
}

// A catalogue, a Pages node and `pages` pages of 200 x 100 points, each
// filling a rectangle whose grey level depends on its number.
Document make_document(int pages);

}  // namespace folv::pdf::testing
