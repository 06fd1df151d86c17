// The page renderer in a process of its own (helper/page_renderer.cpp), so that what
// PDFium does on a hostile page (an abort on exhausted memory, a crash, a page that
// never ends) fails that page's render and not the program.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "folv/io/helper_process.hpp"
#include "folv/render/renderer.hpp"

namespace folv::render {

// The renderer program's file name, beside the program.
inline constexpr const char* kPageRendererProgram = "folvane-page-renderer";

// What one renderer process may take: a page's largest bitmap (1 GiB) and as much
// again for the library's own work; the time of one render.
inline constexpr io::HelperLimits kPageRendererLimits{
    .memory_bytes = std::uint64_t{2} << 30, .seconds = 20, .kept_bytes = std::uint64_t{512} << 20};

class PageRendererProcess final : public Renderer {
 public:
  explicit PageRendererProcess(std::unique_ptr<io::HelperProcess> process) : process_(std::move(process)) {}

  std::expected<RgbaImage, RenderError> render_page(const std::filesystem::path& path, std::uint32_t page,
                                                    std::uint32_t dpi) override;
  std::expected<void, RenderError> render_page_into(const std::filesystem::path& path, std::uint32_t page,
                                                    std::uint32_t dpi, RgbaImage& image) override;

  io::HelperProcess& process() { return *process_; }

 private:
  std::unique_ptr<io::HelperProcess> process_;
};

struct PageRendererStart {
  // The renderer once the process has bound the library, else none.
  std::unique_ptr<PageRendererProcess> renderer;
  // The process's probe report, or why it could not start.
  std::string report;
};

// Starts the renderer program at `program` under `limits` and asks it for the library.
PageRendererStart start_page_renderer(const std::filesystem::path& program, io::HelperLimits limits);

}  // namespace folv::render
