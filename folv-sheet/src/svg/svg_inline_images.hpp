// SVG drawings placed as images written into the drawing itself. The renderer draws such
// an image as a raster at the placed drawing's own size, softened when scaled up; a nested
// svg element with the same viewport is drawn as vectors, on the page and in the picture
// alike.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace folv::sheet {

// `text` with each image element whose data: URI, or file inside `folder`, holds an SVG
// drawing replaced by that drawing as a nested svg element: its viewport the image's, its
// ids renamed apart from the document's, its inherited properties reset to their initial
// values. An image is replaced only where the result draws the same: the document and the
// drawing use no style sheet, the drawing has no text and refers to no file, its size is
// given in pixels (a viewBox, if any, of the same proportions), and the image carries
// nothing that refers to its own box. Past 64 MiB of drawings written in, the rest stay
// images. None when no image is replaced.
std::optional<std::string> inline_svg_images(std::string_view text,
                                             const std::optional<std::filesystem::path>& folder);

}  // namespace folv::sheet
