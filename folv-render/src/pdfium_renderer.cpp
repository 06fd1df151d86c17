/*
 * Rasterises PDF pages to RGBA bytes with PDFium and keeps loaded documents for later calls.
 * render_page and render_page_into both end in render_page_to, which asks a callback for the pixel
 * memory once the size is known. It compares the file's stamp with the cached one, loads the file
 * again if they differ, and passes the document to render_loaded for drawing. documents_mutex_ is
 * held from the cache lookup to the end of drawing, so one renderer draws one page at a time.
 */
#include "pdfium_renderer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "folv/io/regular_file.hpp"
#include "folv/pdf/source.hpp"
#include "log.hpp"
#include "pdfium_api.hpp"
#include "pixel_size.hpp"

namespace folv::render {
namespace {

constexpr std::string_view kRendererLayer = "pdfium";

// A file's last-write time and size, which tell when a cached document is stale.
struct FileStamp {
  timespec modified{};
  std::uint64_t len = 0;

  // Written out because timespec has no equality of its own. Any difference counts as a change, an
  // older time included.
  friend bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec && a.len == b.len;
  }
};

FileStamp stamp_of(const struct stat& info) { return {info.st_mtim, static_cast<std::uint64_t>(info.st_size)}; }

std::string errno_text(int code) { return std::system_category().message(code); }

// The metadata stamp of `path`, following links; the system's error text otherwise.
std::expected<FileStamp, std::string> stat_stamp(const std::filesystem::path& path) {
  // The keyword struct is needed, since the function stat hides the type of the same name.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(errno_text(errno));
  return stamp_of(info);
}

struct FileContents {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  FileStamp stamp;
};

// The whole file with the stamp of the opened file; a FIFO, a device or a folder is
// refused without waiting on it.
std::expected<FileContents, std::string> read_file(const std::filesystem::path& path) {
  auto opened = io::open_regular_file(path);
  if (!opened) return std::unexpected(opened.error().message());
  const io::ScopedFd& file = opened->fd;
  // Size and stamp come from the opened file, not from the earlier stat of the path. If the file
  // is replaced between the two, the bytes are still cached under their own stamp.
  FileContents contents{nullptr, static_cast<std::size_t>(opened->info.st_size), stamp_of(opened->info)};
  // Left uninitialised, because the loop either fills the whole buffer or returns an error. An
  // empty file skips the loop and yields zero bytes.
  contents.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(contents.size);
  std::size_t done = 0;
  // One read may return less than asked: 10 bytes can arrive as 6 and then 4, with `done` moving
  // the target along. An interrupted read is tried again.
  while (done < contents.size) {
    ssize_t got = ::read(file.get(), contents.bytes.get() + done, contents.size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(errno_text(errno));
    // End of file before the expected size; without this return the loop would never finish.
    if (got == 0) return std::unexpected(std::string("the file shrank while it was read"));
    done += static_cast<std::size_t>(got);
  }
  return contents;
}

// The cache key of a path: its components joined by "/", without empty and "."
// components, so "a//b", "a/./b" and "a/b/" are one key. Nothing is resolved.
std::string document_key(const std::filesystem::path& path) {
  std::string key;
  for (const auto& part : path) {
    const std::string& text = part.native();
    if (text.empty() || text == ".") continue;
    // A root part already ends in "/", so no second one is added: "/a//b/" gives "/", "/a",
    // "/a/b". A ".." part is kept, so "a/../b" and "b" are different keys.
    if (!key.empty() && key.back() != '/') key += '/';
    key += text;
  }
  return key;
}

// The code must be fetched right after the failed load, before another PDFium call can replace it.
std::string load_error_text(unsigned long code) {
  switch (code) {
    case pdfium::kErrorFile: return "PDFium could not load the document (file error: not found or unreadable)";
    case pdfium::kErrorFormat: return "PDFium could not load the document (format error: not a PDF or damaged)";
    case pdfium::kErrorPassword: return "PDFium could not load the document (password error: a password is required)";
    case pdfium::kErrorSecurity:
      return "PDFium could not load the document (security error: unsupported security scheme)";
    case pdfium::kErrorPage: return "PDFium could not load the document (page error: page not found or damaged)";
    default: return "PDFium could not load the document (unknown error)";
  }
}

// A loaded page, closed when it goes.
class PageGuard {
 public:
  // Takes over a page that is not null; render_loaded checks that before it builds the guard.
  PageGuard(const PdfiumApi& api, pdfium::Page page) : api_(api), page_(page) {}
  ~PageGuard() { api_.FPDF_ClosePage(page_); }
  PageGuard(const PageGuard&) = delete;
  PageGuard& operator=(const PageGuard&) = delete;

 private:
  const PdfiumApi& api_;
  pdfium::Page page_;
};

// Destroys the bitmap handle when it goes. The pixels lie in memory supplied by the caller, which
// PDFium does not free.
class BitmapGuard {
 public:
  BitmapGuard(const PdfiumApi& api, pdfium::Bitmap bitmap) : api_(api), bitmap_(bitmap) {}
  ~BitmapGuard() { api_.FPDFBitmap_Destroy(bitmap_); }
  BitmapGuard(const BitmapGuard&) = delete;
  BitmapGuard& operator=(const BitmapGuard&) = delete;

 private:
  const PdfiumApi& api_;
  pdfium::Bitmap bitmap_;
};

}  // namespace

// One open document with the bytes PDFium reads from and, when the document has a
// form, its form-fill environment. Closes the environment, then the document, then
// frees the bytes.
class PdfiumRenderer::CachedDocument {
 public:
  // Takes ownership of `document`, which must have been loaded from the bytes in `contents`.
  // Moving `contents` moves only the pointer, so the address PDFium reads from stays the same.
  CachedDocument(const PdfiumApi& api, FileContents contents, pdfium::Document document)
      : api_(api), contents_(std::move(contents)), document_(document) {
    // On the heap, because PDFium keeps this pointer until the environment is closed.
    form_info_ = std::make_unique<pdfium::FormFillInfo>();
    form_ = api_.FPDFDOC_InitFormFillEnvironment(document_, form_info_.get());
    // A document without a form gives its environment back at once, so form() is null and
    // render_loaded skips the form pass.
    if (form_ != nullptr && api_.FPDF_GetFormType(document_) == pdfium::kFormTypeNone) {
      api_.FPDFDOC_ExitFormFillEnvironment(form_);
      form_ = nullptr;
    }
    // Only after the exit call above, as the environment refers to this structure until then.
    if (form_ == nullptr) form_info_.reset();
  }
  // Members are destroyed after this body, so the form information and the file bytes still exist
  // while PDFium closes what uses them.
  ~CachedDocument() {
    if (form_ != nullptr) api_.FPDFDOC_ExitFormFillEnvironment(form_);
    api_.FPDF_CloseDocument(document_);
  }
  CachedDocument(const CachedDocument&) = delete;
  CachedDocument& operator=(const CachedDocument&) = delete;

  pdfium::Document document() const { return document_; }
  pdfium::FormHandle form() const { return form_; }
  const FileStamp& stamp() const { return contents_.stamp; }

 private:
  const PdfiumApi& api_;
  FileContents contents_;
  pdfium::Document document_;
  std::unique_ptr<pdfium::FormFillInfo> form_info_;
  pdfium::FormHandle form_ = nullptr;
};

PdfiumRenderer::PdfiumRenderer(const PdfiumApi& pdfium) : pdfium_(pdfium) {}

// Defaulted here, where CachedDocument is complete, because destroying the cached pointers needs
// the full type.
PdfiumRenderer::~PdfiumRenderer() = default;

std::size_t PdfiumRenderer::cached_documents() const {
  // Waits for a render in progress, which holds the same lock until its page is drawn.
  std::lock_guard lock(documents_mutex_);
  return documents_.size();
}

std::expected<RgbaImage, RenderError> PdfiumRenderer::render_page(const std::filesystem::path& path, std::uint32_t page,
                                                                  std::uint32_t dpi) {
  RgbaImage image;
  if (auto rendered = render_page_into(path, page, dpi, image); !rendered) return std::unexpected(rendered.error());
  return image;
}

std::expected<void, RenderError> PdfiumRenderer::render_page_into(const std::filesystem::path& path, std::uint32_t page,
                                                                  std::uint32_t dpi, RgbaImage& image) {
  // The bitmap is laid over the image's own bytes: what PDFium draws is the image, with
  // no copy. The storage grows only for a larger page.
  auto rendered = render_page_to(path, page, dpi, [&](std::uint32_t width, std::uint32_t height) {
    // Called only when the page has loaded and its size is accepted. An earlier failure leaves the
    // image untouched; a later one leaves it with the new size but no drawn page.
    image.width = width;
    image.height = height;
    // Widened before multiplying, so that the product is not formed in 32 bits.
    image.pixels.resize(std::size_t{width} * height * 4);
    return image.pixels.data();
  });
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  return {};
}

std::expected<PixelSize, RenderError> PdfiumRenderer::render_page_to(const std::filesystem::path& path,
                                                                     std::uint32_t page, std::uint32_t dpi,
                                                                     const PixelStorage& storage) {
  // Pages count from 1. Refusing 0 here also keeps `page - 1` in render_loaded from wrapping
  // round.
  if (page == 0) return std::unexpected(RenderError::page_out_of_range());
  // Done before taking the lock, so a missing file is reported without waiting for another render.
  // It also means a cached document is not used once its path can no longer be read by stat.
  auto stamp = stat_stamp(path);
  if (!stamp) return std::unexpected(RenderError::cannot_open(core::text::utf8_lossy(path.native()), stamp.error()));

  std::lock_guard lock(documents_mutex_);
  std::string key = document_key(path);
  auto found = documents_.find(key);
  if (found != documents_.end() && found->second->stamp() == *stamp) {
    return render_loaded(*found->second, path, page, dpi, storage);
  }
  // The stale entry goes before the reload, so if that fails nothing old stays cached for this
  // path.
  if (found != documents_.end()) documents_.erase(found);
  // Makes room before the new file is read, so the dropped document's bytes are freed first. No
  // use is recorded: the entry dropped is simply the first in the container's order, not the least
  // recently used.
  if (documents_.size() >= kMaxCachedDocuments) documents_.erase(documents_.begin());

  auto contents = read_file(path);
  if (!contents)
    return std::unexpected(RenderError::cannot_open(core::text::utf8_lossy(path.native()), contents.error()));
  // The revisions the export reads: a damaged last one that its reader passes over is left
  // out of what PDFium is given too, so that the page drawn is the page printed.
  const std::string_view bytes(reinterpret_cast<const char*>(contents->bytes.get()), contents->size);
  // Only the length passed on gets shorter; the buffer keeps the whole file. If no length is
  // found, all the bytes are passed.
  const std::uint64_t read = pdf::revisions_length(bytes).value_or(bytes.size());
  pdfium::Document document = pdfium_.FPDF_LoadMemDocument64(contents->bytes.get(), read, "");
  if (document == nullptr) {
    return std::unexpected(
        RenderError::cannot_open(core::text::utf8_lossy(path.native()), load_error_text(pdfium_.FPDF_GetLastError())));
  }
  // From here the cached object closes the document. PDFium still reads from the bytes, so they
  // move in with it.
  auto cached = std::make_unique<CachedDocument>(pdfium_, std::move(*contents), document);
  // Taken before the pointer moves into the cache; the object itself stays in place on the heap,
  // so the reference remains valid.
  CachedDocument& entry = *cached;
  documents_.emplace(std::move(key), std::move(cached));
  // The document is already cached, so a wrong page number or a failed drawing does not cost the
  // next call a reload.
  return render_loaded(entry, path, page, dpi, storage);
}

// The caller must hold documents_mutex_, which keeps `document` from being evicted while it is
// drawn.
std::expected<PixelSize, RenderError> PdfiumRenderer::render_loaded(CachedDocument& document,
                                                                    const std::filesystem::path& path,
                                                                    std::uint32_t page, std::uint32_t dpi,
                                                                    const PixelStorage& storage) {
  int count = pdfium_.FPDF_GetPageCount(document.document());
  // The sign is tested first, as a negative count would turn into a huge unsigned one. With 3
  // pages, 1 to 3 pass and become indexes 0 to 2.
  if (count < 0 || page > std::uint32_t(count)) {
    return std::unexpected(RenderError::page_out_of_range());
  }
  pdfium::Page loaded = pdfium_.FPDF_LoadPage(document.document(), int(page - 1));
  // A page within the count that PDFium cannot load is reported as out of range too.
  if (loaded == nullptr) return std::unexpected(RenderError::page_out_of_range());
  PageGuard page_guard(pdfium_, loaded);

  auto size = pixel_size(pdfium_.FPDF_GetPageWidthF(loaded), pdfium_.FPDF_GetPageHeightF(loaded), dpi, page);
  if (!size) return std::unexpected(size.error());

  // The bitmap is laid over the storage, rows without padding.
  const std::size_t row = std::size_t(size->width) * 4;
  // The memory must hold `row` times the height and stay in place until this method returns:
  // 100x50 pixels need rows of 400 bytes, 20000 in all.
  std::uint8_t* pixels = storage(std::uint32_t(size->width), std::uint32_t(size->height));
  if (pixels == nullptr) {
    return std::unexpected(
        RenderError::other(fmt::format("render failed: no room for a {}x{} bitmap", size->width, size->height)));
  }
  pdfium::Bitmap bitmap =
      pdfium_.FPDFBitmap_CreateEx(size->width, size->height, pdfium::kBitmapBgra, pixels, int(row));
  if (bitmap == nullptr) {
    return std::unexpected(RenderError::other(
        fmt::format("render failed: PDFium could not create a {}x{} bitmap", size->width, size->height)));
  }
  // Declared after page_guard, so the bitmap is destroyed before the page is closed.
  BitmapGuard bitmap_guard(pdfium_, bitmap);
  // The bitmap is created as BGRA; the reverse flag makes PDFium write red first, which gives the
  // RGBA order of the image. Both drawing calls need it, or their colours would disagree.
  constexpr int kFlags = pdfium::kRenderAnnotations | pdfium::kRenderReverseByteOrder;
  // Opaque white under the page. Reused storage may still hold an earlier page, which would show
  // wherever this one draws nothing. White has equal channels, so byte order does not matter here.
  pdfium_.FPDFBitmap_FillRect(bitmap, 0, 0, size->width, size->height, 0xFFFFFFFF);
  pdfium_.FPDF_RenderPageBitmap(bitmap, loaded, 0, 0, size->width, size->height, 0, kFlags);
  // Form fields are drawn after the page, with the same box and flags, so they land on top of it
  // in the right place.
  if (document.form() != nullptr) {
    pdfium_.FPDF_FFLDraw(document.form(), bitmap, loaded, 0, 0, size->width, size->height, 0, kFlags);
  }
  log::logger(log::kRealRenderer)
      ->trace("{}: page rasterised path={} page={} dpi={} width={} height={}", kRendererLayer,
              core::text::utf8_lossy(path.native()), page, dpi, size->width, size->height);
  return *size;
}

}  // namespace folv::render
