/*
 * Turns a loaded SVG into a one-page PDF, or into RGBA pixels. The vector path lets the SVG
 * library write a PDF, parses it, repairs it, and wraps the page's content stream in a form that
 * is scaled to points. The raster path draws a pixmap through render_svg_pixmap and builds a small
 * PDF around the compressed image. check_svg_draws uses the same pixmap code at a small size, and
 * stretched_text_of the same conversion as the vector path, so both report on what the real output
 * would meet.
 */
#include "folv/sheet/svg/svg_pdf.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "folv/pdf/flate.hpp"
#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/reader.hpp"
#include "folv/pdf/serializer.hpp"
#include "folv/sheet/writer/writer_utils.hpp"
#include "svg/svg_pdf_repairs.hpp"
#include "svg/svg_renderer.hpp"
#include "svg/svg_text_scale.hpp"

namespace folv::sheet {
namespace {

using Kind = SvgError::Kind;
constexpr double kRasterDpi = kSvgRasterDpi;
constexpr double kMaxRasterPixels = kSvgMaxRasterPixels;
// The side of the canvas on which check_svg_draws draws.
constexpr double kCheckSide = 64;

// A stream written as it is: marked as encoded, with no filter to undo.
pdf::Object uncompressed(std::string data) { return pdf::Stream::make({}, std::move(data), true); }

pdf::Object box(double width, double height) {
  return pdf::Array{pdf::Object::integer(0), pdf::Object::integer(0), pdf::Object::real(static_cast<float>(width)),
                    pdf::Object::real(static_cast<float>(height))};
}

// The SVG library's PDF of the drawing, one CSS pixel written as one point.
std::expected<pdf::Document, SvgError> converted_pdf(const LoadedSvg& svg) {
  // A failure of the SVG library is reported as a conversion error, whereas output that cannot be
  // parsed back counts as an assembly error.
  auto bytes = draw_svg_pdf(*svg.handle, svg.width_px, svg.height_px);
  if (!bytes) return std::unexpected(SvgError(Kind::VectorConversion, svg.path, std::move(bytes.error())));
  auto document = pdf::parse_document(*bytes, svg.path.string());
  if (!document) return std::unexpected(SvgError(Kind::PdfAssembly, svg.path, document.error().text()));
  return std::move(*document);
}

std::expected<std::string, SvgError> vector_pdf(const LoadedSvg& svg) {
  auto fail = [&](Kind kind, std::string text) { return std::unexpected(SvgError(kind, svg.path, std::move(text))); };
  // The spread method is checked on the loaded drawing, before the cost of a conversion.
  if (std::string_view spread = find_unsupported_spread(svg); !spread.empty())
    return fail(Kind::SpreadMethod, std::string(spread));
  auto document = converted_pdf(svg);
  if (!document) return std::unexpected(std::move(document.error()));
  // How text is scaled is read from the converted document, so this test has to follow the
  // conversion. Drawings without text skip it.
  if (svg.has_text && sets_text_stretched(*document)) {
    return fail(Kind::VectorConversion,
                "text is set under a non-uniform scale, which vector preserve spaces wrongly; switch this input to "
                "the 300 dpi raster embed mode");
  }
  // The form's matrix scales the converter's points back from CSS pixels.
  settle_gradient_edges(*document);
  if (auto dashes = lengthen_zero_dashes(*document); !dashes) return fail(Kind::PdfAssembly, dashes.error());
  const auto pages = pdf::page_map(*document);
  const auto first = pages.find(1);
  if (first == pages.end()) return fail(Kind::PdfAssembly, "converted SVG has no page");
  pdf::Dictionary* page = document->find(first->second) ? document->find(first->second)->as_dictionary() : nullptr;
  if (page == nullptr) return fail(Kind::PdfAssembly, "page 1 is not a dictionary");
  const pdf::Object* contents = page->get("Contents");
  // The stream object itself becomes the form and is named by its id, so the page must refer to
  // one stream directly; an array of streams is refused here.
  if (contents == nullptr || !contents->is_reference()) {
    return fail(Kind::PdfAssembly, fmt::format("page /Contents: expected a reference, found {}",
                                               contents ? object_type_name(*contents) : "nothing"));
  }
  const pdf::Object* resources = page->get("Resources");
  if (resources == nullptr) return fail(Kind::PdfAssembly, "page /Resources: the key is missing");
  const pdf::ObjectId content_id = *contents->as_reference();
  pdf::Object* content = document->find(content_id);
  if (content == nullptr || content->as_stream() == nullptr) {
    return fail(Kind::PdfAssembly, fmt::format("page content stream: {} is not a stream", pdf::to_string(content_id)));
  }
  // The content stream is reused in place: these keys make its dictionary that of a form XObject,
  // while its data stays as the repairs left it.
  pdf::Dictionary& form = content->as_stream()->dict;
  form.set("Type", pdf::Object::name("XObject"));
  form.set("Subtype", pdf::Object::name("Form"));
  form.set("BBox", box(svg.width_px, svg.height_px));
  // The form's BBox is in CSS pixels and the page's MediaBox in points. With 96 pixels and 72
  // points to the inch the factor is 0.75, so a 200 px side covers 150 pt.
  form.set("Matrix", pdf::Array{pdf::Object::real(0.75f), pdf::Object::integer(0), pdf::Object::integer(0),
                                pdf::Object::real(0.75f), pdf::Object::integer(0), pdf::Object::integer(0)});
  // This must come before the page's own Resources entry is replaced below, because the pointer
  // reads from that entry. The form's operators look up their names here.
  form.set("Resources", *resources);
  const pdf::ObjectId call = document->add(uncompressed("/SvgFm Do"));
  // The page is looked up again after the add, so that the pointer taken before the document grew
  // is not relied on.
  page = document->find(first->second)->as_dictionary();
  page->set("Contents", pdf::Object(call));
  // The name SvgFm must match the one in the new content stream, which does nothing but draw the
  // form.
  page->set("Resources", pdf::Dictionary{{"XObject", pdf::Dictionary{{"SvgFm", pdf::Object(content_id)}}}});
  page->set("MediaBox", box(svg.size_pt[0], svg.size_pt[1]));
  auto saved = pdf::serialize(*document);
  if (!saved) return fail(Kind::PdfAssembly, saved.error().text());
  return std::move(*saved);
}

// Describes 8-bit samples packed with Flate, so the stream data given with this dictionary must
// already have gone through flate_encode.
pdf::Dictionary image_dict(std::uint32_t w, std::uint32_t h, std::string_view space) {
  return pdf::Dictionary{{"Type", pdf::Object::name("XObject")},      {"Subtype", pdf::Object::name("Image")},
                         {"Width", pdf::Object::integer(w)},          {"Height", pdf::Object::integer(h)},
                         {"ColorSpace", pdf::Object::name(space)},    {"BitsPerComponent", pdf::Object::integer(8)},
                         {"Filter", pdf::Object::name("FlateDecode")}};
}

std::expected<std::string, SvgError> raster_pdf(const LoadedSvg& svg, SvgAlpha alpha_mode) {
  auto fail = [&](Kind kind, std::string text) { return std::unexpected(SvgError(kind, svg.path, std::move(text))); };
  // A partly covered pixel still gets a whole one: at 300 DPI a 75 pt side comes to 312.5 and is
  // rounded up to 313.
  const double w = std::ceil(svg.size_pt[0] / 72 * kRasterDpi);
  const double h = std::ceil(svg.size_pt[1] / 72 * kRasterDpi);
  // The product is formed in floating point, so a huge drawing meets the limit instead of wrapping
  // around an integer.
  if (w * h > kMaxRasterPixels) {
    return fail(Kind::Rasterization,
                fmt::format("a {} x {} pixel raster at {} DPI exceeds the {} pixel limit; use vector preserve",
                            core::text::display(w), core::text::display(h), core::text::display(kRasterDpi),
                            core::text::display(kMaxRasterPixels)));
  }
  // Converting a double outside the range of the integer type is undefined, hence the bounds. A
  // side cut down to the upper one is still refused by render_svg_pixmap.
  auto clamp = [](double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, 4294967295.0)); };
  auto image = render_svg_pixmap(svg, clamp(w), clamp(h));
  if (!image) return std::unexpected(std::move(image.error()));
  const std::size_t count = static_cast<std::size_t>(image->width) * image->height;
  const bool onto_white = alpha_mode == SvgAlpha::OntoWhite;
  std::string rgb;
  std::string alpha;
  if (onto_white) {
    rgb = rgba_over_white(image->pixels);
  } else {
    rgb.assign(count * 3, '\0');
    alpha.assign(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
      // PDF keeps colour and alpha in separate images. Pixel 2, for example, has its colour moved
      // from bytes 8 to 10 of the RGBA data to bytes 6 to 8, and its alpha from byte 11 to entry
      // 2.
      rgb.replace(i * 3, 3, image->pixels, i * 4, 3);
      alpha[i] = image->pixels[i * 4 + 3];
    }
  }
  // The RGBA buffer is released before compression, as it is no longer needed and takes four bytes
  // for every pixel.
  image->pixels = std::string();
  auto packed_rgb = pdf::flate_encode(rgb, 6);
  if (!packed_rgb) return fail(Kind::PdfAssembly, packed_rgb.error());

  // Object numbers are fixed by hand: 1 soft mask, 2 colour image, 3 page content, 4 page tree, 5
  // page, 6 catalog. Objects refer to each other by these numbers, so a change to one must be
  // carried to its references.
  pdf::Document document;
  document.version = "1.5";
  pdf::Dictionary color = image_dict(image->width, image->height, "DeviceRGB");
  // Over white the image is opaque, so there is no soft mask and number 1 stays unused.
  if (!onto_white) {
    auto packed_alpha = pdf::flate_encode(alpha, 6);
    if (!packed_alpha) return fail(Kind::PdfAssembly, packed_alpha.error());
    document.set({1, 0}, pdf::Stream::make(image_dict(image->width, image->height, "DeviceGray"),
                                           std::move(*packed_alpha), true));
    color.set("SMask", pdf::Object(pdf::ObjectId{1, 0}));
  }
  document.set({2, 0}, pdf::Stream::make(std::move(color), std::move(*packed_rgb), true));
  // A PDF image fills the unit square, and this matrix stretches it to the page size in points.
  // Rounding the pixel count up therefore alters the resolution slightly, not the size on the
  // page.
  document.set({3, 0}, uncompressed(fmt::format("q {} 0 0 {} 0 0 cm /Im0 Do Q", core::text::display(svg.size_pt[0]),
                                                core::text::display(svg.size_pt[1]))));
  document.set({5, 0}, pdf::Dictionary{
                           {"Type", pdf::Object::name("Page")},
                           {"Parent", pdf::Object(pdf::ObjectId{4, 0})},
                           {"Contents", pdf::Object(pdf::ObjectId{3, 0})},
                           {"MediaBox", box(svg.size_pt[0], svg.size_pt[1])},
                           {"Resources",
                            pdf::Dictionary{{"XObject", pdf::Dictionary{{"Im0", pdf::Object(pdf::ObjectId{2, 0})}}}}}});
  document.set({4, 0}, pdf::Dictionary{{"Type", pdf::Object::name("Pages")},
                                       {"Kids", pdf::Array{pdf::Object(pdf::ObjectId{5, 0})}},
                                       {"Count", pdf::Object::integer(1)}});
  document.set({6, 0},
               pdf::Dictionary{{"Type", pdf::Object::name("Catalog")}, {"Pages", pdf::Object(pdf::ObjectId{4, 0})}});
  document.trailer.set("Root", pdf::Object(pdf::ObjectId{6, 0}));
  auto saved = pdf::serialize(document);
  if (!saved) return fail(Kind::PdfAssembly, saved.error().text());
  return std::move(*saved);
}

// Cairo holds device coordinates in 24.8 fixed point: a tile's drawing stays within its
// range while the whole canvas does.
constexpr std::uint32_t kMaxPixmapSide = 1u << 22;
// At four bytes per pixel this allows a buffer of up to 4 GiB.
constexpr std::uint64_t kMaxPixmapPixels = 1ull << 30;

}  // namespace

std::expected<RgbaImage, SvgError> render_svg_pixmap(const LoadedSvg& svg, std::uint32_t width, std::uint32_t height) {
  auto refuse = [&] {
    return std::unexpected(
        SvgError(Kind::Rasterization, svg.path, fmt::format("cannot allocate a {} x {} pixmap", width, height)));
  };
  // The sides are widened to 64 bits before multiplying: two sides at their limit of 2^22 give
  // 2^44, which 32 bits cannot hold.
  if (width == 0 || height == 0 || width > kMaxPixmapSide || height > kMaxPixmapSide ||
      static_cast<std::uint64_t>(width) * height > kMaxPixmapPixels) {
    return refuse();
  }
  // The buffer starts as zero bytes, which is transparent black, and the renderer draws into it
  // directly.
  RgbaImage image{width, height, std::string(static_cast<std::size_t>(width) * height * 4, '\0')};
  auto drawn = draw_svg_rgba(*svg.handle, svg.width_px, svg.height_px, width, height, image.pixels.data());
  if (!drawn) return std::unexpected(SvgError(Kind::Rasterization, svg.path, std::move(drawn.error())));
  return image;
}

std::expected<bool, SvgError> stretched_text_of(const LoadedSvg& svg) {
  // Without text the answer is known, and the conversion is spared.
  if (!svg.has_text) return false;
  auto document = converted_pdf(svg);
  if (!document) return std::unexpected(std::move(document.error()));
  return sets_text_stretched(*document);
}

std::expected<void, SvgError> check_svg_draws(const LoadedSvg& svg) {
  // Large drawings are shrunk to the check canvas and small ones keep their size. A 256 x 2
  // drawing gets the scale 0.25 and is drawn at 64 x 1, as the lower bound and rounding up keep a
  // thin side from vanishing.
  const double scale = std::min(1.0, kCheckSide / std::max(svg.width_px, svg.height_px));
  auto pixels = [scale](double side) {
    return static_cast<std::uint32_t>(std::clamp(std::ceil(side * scale), 1.0, kCheckSide));
  };
  auto drawn = render_svg_pixmap(svg, pixels(svg.width_px), pixels(svg.height_px));
  // The detail is kept but the kind is changed, so callers can tell a failed check from a failed
  // rasterization.
  if (!drawn) return std::unexpected(SvgError(Kind::Drawing, svg.path, drawn.error().detail()));
  return {};
}

// The alpha choice matters only to the raster path; the vector path does not receive it.
std::expected<std::string, SvgError> svg_to_pdf(const LoadedSvg& svg, core::SvgEmbedMode mode, SvgAlpha alpha) {
  return mode == core::SvgEmbedMode::VectorPreserve ? vector_pdf(svg) : raster_pdf(svg, alpha);
}

}  // namespace folv::sheet
