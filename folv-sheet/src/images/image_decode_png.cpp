#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "folv/io/regular_file.hpp"
#include "images/image_decoders.hpp"

namespace folv::sheet {
namespace {

// The reader and its info block, released on every way out. libpng reports errors by
// a long jump: the functions that set the jump point hold no objects with destructors.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[256] = "";
  ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

[[noreturn]] void on_error(png_structp png, png_const_charp text) {
  auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(reader->message, sizeof reader->message, "%s", text);
  png_longjmp(png, 1);
}

// The reader's limits: the largest chunk it holds (the length a chunk declares is taken
// before its data are read, and so is a compressed text's inflated size), the number of
// ancillary chunks it keeps, the largest side.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{16} << 20;
constexpr png_uint_32 kMaxCachedChunks = 1000;
constexpr png_uint_32 kMaxSide = 1'000'000;

// libpng only warns of a chunk beyond its limits, skipping it or reading on without it: such
// a file is refused with the warning, which names the chunk ("tEXt: chunk data is too large").
bool passes_a_limit(std::string_view text) {
  for (std::string_view limit : {"too large", "memory", "chunk cache", "exceeds"}) {
    if (text.find(limit) != std::string_view::npos) return true;
  }
  return false;
}

void on_warning(png_structp png, png_const_charp text) {
  if (passes_a_limit(text)) on_error(png, text);
}

struct PngShape {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool color = false;
  bool alpha = false;
};

// Samples are taken as stored: palettes and bit depths below 8 expand, 16-bit samples
// scale to 8 bits, transparency becomes alpha, and gAMA, cHRM and sRGB are not applied
// (as colour pipelines for print treat image samples), so a 16-bit and an 8-bit file of
// one picture give the same pixels.
bool read_header(PngReader& reader, std::FILE* file, PngShape& shape) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_init_io(reader.png, file);
  png_set_chunk_malloc_max(reader.png, kMaxChunkBytes);
  png_set_chunk_cache_max(reader.png, kMaxCachedChunks);
  png_set_user_limits(reader.png, kMaxSide, kMaxSide);
  png_read_info(reader.png, reader.info);
  const int type = png_get_color_type(reader.png, reader.info);
  const int depth = png_get_bit_depth(reader.png, reader.info);
  const bool transparency = png_get_valid(reader.png, reader.info, PNG_INFO_tRNS) != 0;
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(reader.png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(reader.png);
  if (transparency) png_set_tRNS_to_alpha(reader.png);
  if (depth == 16) png_set_scale_16(reader.png);
  png_set_interlace_handling(reader.png);
  png_read_update_info(reader.png, reader.info);
  shape.width = png_get_image_width(reader.png, reader.info);
  shape.height = png_get_image_height(reader.png, reader.info);
  shape.color = (type & PNG_COLOR_MASK_COLOR) != 0;
  shape.alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
  return true;
}

bool read_rows(PngReader& reader, png_bytep* rows) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_read_image(reader.png, rows);
  png_read_end(reader.png, nullptr);
  return true;
}

}  // namespace

std::expected<DecodedImage, std::string> decode_png(const std::filesystem::path& path) {
  auto opened = io::open_regular_file(path);
  if (!opened) return std::unexpected(opened.error().message());
  // Declared before the reader, so the file outlives it.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(opened->fd.get(), "rb"), std::fclose);
  if (!file) return std::unexpected(std::string(std::strerror(errno)));
  opened->fd.release();
  PngReader reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, on_error, on_warning);
  if (reader.png != nullptr) reader.info = png_create_info_struct(reader.png);
  if (reader.info == nullptr) return std::unexpected(std::string("cannot create the PNG reader"));
  PngShape shape;
  if (!read_header(reader, file.get(), shape)) return std::unexpected(std::string(reader.message));
  auto decoded = allocate_image(shape.width, shape.height, shape.color, shape.alpha);
  if (!decoded) return decoded;
  const std::size_t channels = (shape.color ? 3 : 1) + (shape.alpha ? 1 : 0);
  const std::size_t stride = static_cast<std::size_t>(shape.width) * channels;
  if (png_get_rowbytes(reader.png, reader.info) != stride) {
    return std::unexpected(std::string("PNG rows do not decode to 8-bit samples"));
  }
  std::vector<png_bytep> rows(shape.height);
  for (std::size_t y = 0; y < rows.size(); ++y) {
    rows[y] = reinterpret_cast<png_bytep>(decoded->samples.data()) + y * stride;
  }
  if (!read_rows(reader, rows.data())) return std::unexpected(std::string(reader.message));
  return decoded;
}

}  // namespace folv::sheet
