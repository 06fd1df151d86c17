/*
 * Turns a raster image file into a PDF Form XObject that draws one image at one unit a pixel. A
 * JPEG that passthrough_frame accepts is embedded byte for byte under DCTDecode; other images are
 * decoded, laid over white where they have alpha, and compressed for FlateDecode. Both paths meet
 * in one_image_form. A second entry point tells whether the embedded image is RGB, so it has to
 * choose between passthrough and decoding just as the first does.
 */
#include "folv/sheet/images/image_form.hpp"

#include <fstream>
#include <utility>

#include <fmt/format.h>

#include "folv/pdf/flate.hpp"
#include "images/image_decoders.hpp"
#include "images/jpeg_frame.hpp"
#include "log_targets.hpp"

namespace folv::sheet {
namespace {

core::CoreError pdf_error(std::string text) { return core::CoreError::pdf(std::move(text)); }

// The name decides, not the content: a JPEG under another extension takes the decoding path and is
// not passed through.
bool has_jpeg_extension(const std::filesystem::path& path) {
  const std::string extension = lower_extension(path);
  return extension == "jpg" || extension == "jpeg";
}

std::string_view device_space(ImageColors colors) {
  switch (colors) {
    case ImageColors::Grey: return "DeviceGray";
    case ImageColors::Rgb: return "DeviceRGB";
    case ImageColors::Cmyk: return "DeviceCMYK";
  }
  // Reaching this is undefined behaviour, so a new ImageColors value needs its own case above.
  std::unreachable();
}

// The dictionary shared by both kinds of image stream. `length` counts the encoded bytes, not the
// samples, and `filter` has to name the encoding those bytes are in.
pdf::Dictionary image_dict(std::uint32_t width, std::uint32_t height, ImageColors colors, std::string_view filter,
                           std::size_t length) {
  return pdf::Dictionary{{"Type", pdf::Object::name("XObject")},
                         {"Subtype", pdf::Object::name("Image")},
                         {"Width", pdf::Object::integer(width)},
                         {"Height", pdf::Object::integer(height)},
                         {"BitsPerComponent", pdf::Object::integer(8)},
                         {"ColorSpace", pdf::Object::name(device_space(colors))},
                         {"Filter", pdf::Object::name(filter)},
                         {"Length", pdf::Object::integer(static_cast<std::int64_t>(length))}};
}

// The samples compressed, an image with alpha laid over white without its alpha channel:
// composited a piece at a time into the compressor, so that a large image is never held
// twice over.
std::expected<std::string, std::string> compressed_samples(const DecodedImage& image) {
  if (!image.alpha) return pdf::flate_encode(image.samples, 6);
  auto writer = pdf::ZlibWriter::create(6);
  if (!writer) return std::unexpected(std::move(writer.error()));
  const int colors = image.color_channels();
  const int stride = colors + 1;
  // 262,144 pixels, so a piece of RGB holds at most 786,432 bytes.
  constexpr std::size_t kPiecePixels = std::size_t{1} << 18;
  std::string piece;
  piece.reserve(kPiecePixels * static_cast<std::size_t>(colors));
  const auto* in = reinterpret_cast<const std::uint8_t*>(image.samples.data());
  // Rounded down to whole pixels, so that steps of `stride` land exactly on it: 10 bytes of RGBA
  // end after 8.
  const auto* end = in + image.samples.size() / static_cast<std::size_t>(stride) * static_cast<std::size_t>(stride);
  while (in < end) {
    piece.clear();
    for (std::size_t pixels = 0; pixels < kPiecePixels && in < end; ++pixels, in += stride) {
      const unsigned a = in[colors];
      // A weighted mean of the sample and white, which stays within 0 to 255 and expects straight,
      // not premultiplied, samples. A sample of 100 with alpha 128 gives (12800 + 32385) / 255 =
      // 177; alpha 0 gives 255.
      for (int c = 0; c < colors; ++c) piece.push_back(static_cast<char>((in[c] * a + 255 * (255 - a)) / 255));
    }
    if (auto written = writer->write(piece); !written) return std::unexpected(std::move(written.error()));
  }
  return std::move(*writer).finish();
}

std::expected<pdf::Object, core::CoreError> flate_image(const DecodedImage& image) {
  auto compressed = compressed_samples(image);
  if (!compressed) return std::unexpected(pdf_error(fmt::format("zlib compress failed: {}", compressed.error())));
  // Read before the string is moved into the stream below.
  const std::size_t length = compressed->size();
  return pdf::Stream::make(image_dict(image.width, image.height, image.colors, "FlateDecode", length),
                           std::move(*compressed), true);
}

pdf::Object real_array(std::initializer_list<double> values) {
  pdf::Array array;
  for (double value : values) array.push_back(pdf::Object::real(static_cast<float>(value)));
  return array;
}

XObjectBlob one_image_form(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                           pdf::Object image) {
  XObjectBlob blob;
  // PDF draws an image into the unit square, so the matrix scales it to its pixel size: 640 × 480
  // gives "q 640 0 0 480 0 0 cm /Im0 Do Q". The q and Q keep that scaling from reaching what is
  // drawn afterwards.
  blob.content = std::make_shared<const std::string>(fmt::format("q {} 0 0 {} 0 0 cm /Im0 Do Q", width, height));
  // The BBox has to match the scaling in the content, or the image would be clipped or leave a
  // margin. Im0 is null in the resources; the image itself travels in extra_xobjects under the
  // same name, so the name must agree in the three places.
  blob.dict = pdf::Dictionary{{"Type", pdf::Object::name("XObject")},
                              {"Subtype", pdf::Object::name("Form")},
                              {"FormType", pdf::Object::integer(1)},
                              {"BBox", real_array({0, 0, static_cast<double>(width), static_cast<double>(height)})},
                              {"Matrix", real_array({1, 0, 0, 1, 0, 0})},
                              {"Resources", pdf::Dictionary{{"XObject", pdf::Dictionary{{"Im0", pdf::Null{}}}}}},
                              {"Length", pdf::Object::integer(static_cast<std::int64_t>(blob.content->size()))}};
  blob.source_path = path;
  blob.extra_xobjects.emplace_back("Im0", std::move(image));
  blob.width = width;
  blob.height = height;
  blob.page = 1;
  return blob;
}

// Takes the decoder's result unopened, so that both callers share one wording for a failed decode.
// The form's size is that of the decoded image, which for a turned TIFF has width and height
// swapped.
std::expected<XObjectBlob, core::CoreError> decoded_form(const std::filesystem::path& path,
                                                         std::expected<DecodedImage, std::string> decoded) {
  if (!decoded)
    return std::unexpected(pdf_error(fmt::format("cannot decode image {}: {}", path.string(), decoded.error())));
  auto image = flate_image(*decoded);
  if (!image) return std::unexpected(std::move(image.error()));
  return one_image_form(path, decoded->width, decoded->height, std::move(*image));
}

}  // namespace

std::expected<XObjectBlob, core::CoreError> image_to_xobject(const std::filesystem::path& path) {
  xobject_log()->trace("embedding raster image as Form XObject path={}", path.string());
  if (!has_jpeg_extension(path)) return decoded_form(path, decode_image(path));
  auto data = read_file_bytes(path);
  if (!data) return std::unexpected(pdf_error(fmt::format("cannot read image {}: {}", path.string(), data.error())));
  if (auto frame = passthrough_frame(*data)) {
    // Kept before the data are moved into the stream. passthrough_frame accepts one or three
    // components, so whatever is not three is grey.
    const std::size_t length = data->size();
    pdf::Object image = pdf::Stream::make(image_dict(frame->width, frame->height,
                                                     frame->components == 3 ? ImageColors::Rgb : ImageColors::Grey,
                                                     "DCTDecode", length),
                                          std::move(*data), true);
    return one_image_form(path, frame->width, frame->height, std::move(image));
  }
  xobject_log()->trace("JPEG passthrough not applicable \u2013 falling back to decode + Flate");
  // The bytes are still whole here, since they are moved out on the passthrough path alone, and
  // the file need not be read twice.
  return decoded_form(path, decode_jpeg(*data));
}

std::expected<bool, core::CoreError> image_embeds_rgb(const std::filesystem::path& path) {
  auto color_of = [&](std::expected<DecodedImage, std::string> decoded) -> std::expected<bool, core::CoreError> {
    if (!decoded)
      return std::unexpected(pdf_error(fmt::format("cannot decode image {}: {}", path.string(), decoded.error())));
    return decoded->colors == ImageColors::Rgb;
  };
  if (has_jpeg_extension(path)) {
    auto data = read_file_bytes(path);
    if (!data) return std::unexpected(pdf_error(fmt::format("cannot read image {}: {}", path.string(), data.error())));
    // The header alone answers here, with the same test that picks the colour space in
    // image_to_xobject.
    if (auto frame = passthrough_frame(*data)) return frame->components == 3;
    return color_of(decode_jpeg(*data));
  }
  if (image_format_of_extension(path) == ImageFormat::Png) {
    // The signature, then IHDR: length, type, width, height, bit depth and colour type,
    // whose bit 2 says colour (RGB, palette, RGBA).
    std::ifstream file(path, std::ios::binary);
    char head[26] = {};
    // After 8 bytes of signature and 4 of length, the type stands at byte 12 and the colour type
    // at byte 25. Colour type 6 (RGBA) has bit 2 set and gives true; 4 (grey with alpha) gives
    // false. A file that is too short or lacks IHDR here goes on to the full decode, which settles
    // the answer or the error.
    if (file.read(head, sizeof head) && std::string_view(head + 12, 4) == "IHDR") return (head[25] & 2) != 0;
  }
  return color_of(decode_image(path));
}

}  // namespace folv::sheet
