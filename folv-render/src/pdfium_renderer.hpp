// The page renderer over the bound PDFium library, with its cache of open documents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "folv/render/renderer.hpp"
#include "pixel_size.hpp"

namespace folv::render {

struct PdfiumApi;

inline constexpr std::size_t kMaxCachedDocuments = 8;

class PdfiumRenderer final : public Renderer {
 public:
  explicit PdfiumRenderer(const PdfiumApi& pdfium);
  ~PdfiumRenderer() override;
  PdfiumRenderer(const PdfiumRenderer&) = delete;
  PdfiumRenderer& operator=(const PdfiumRenderer&) = delete;

  // Keeps up to kMaxCachedDocuments documents open between calls and reopens one
  // whose file's last-write time or size has changed. Every PDFium call is made
  // under the documents lock.
  std::expected<RgbaImage, RenderError> render_page(const std::filesystem::path& path, std::uint32_t page,
                                                    std::uint32_t dpi) override;
  // Renders straight into the image's storage through a bitmap over it.
  std::expected<void, RenderError> render_page_into(const std::filesystem::path& path, std::uint32_t page,
                                                    std::uint32_t dpi, RgbaImage& image) override;

  // Renders as render_page_into does into the bytes `storage` gives for the page's width and
  // height (width × height × 4, rows without padding; null: the storage failed); the size.
  using PixelStorage = std::function<std::uint8_t*(std::uint32_t width, std::uint32_t height)>;
  std::expected<PixelSize, RenderError> render_page_to(const std::filesystem::path& path, std::uint32_t page,
                                                       std::uint32_t dpi, const PixelStorage& storage);

  std::size_t cached_documents() const;

 private:
  class CachedDocument;

  std::expected<PixelSize, RenderError> render_loaded(CachedDocument& document, const std::filesystem::path& path,
                                                      std::uint32_t page, std::uint32_t dpi,
                                                      const PixelStorage& storage);

  const PdfiumApi& pdfium_;
  mutable std::mutex documents_mutex_;
  // Keyed by the path's components ("a//b" and "a/./b" are "a/b"); letter case counts.
  std::unordered_map<std::string, std::unique_ptr<CachedDocument>> documents_;
};

}  // namespace folv::render
