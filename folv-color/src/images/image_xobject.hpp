// Converting image XObjects to the output family: samples, or an Indexed image's palette.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "converter/color_mapper.hpp"
#include "spaces/color_space.hpp"
#include "content/content_value.hpp"
#include "folv/color/convert_error.hpp"
#include "folv/pdf/document.hpp"
#include "folv/pdf/object.hpp"

namespace folv::color {

struct ConvertedImage {
  enum class Change : std::uint8_t {
    Samples,  // the samples are colours of the output family now
    Palette,  // the samples are unchanged indices into a converted palette
  };
  pdf::Stream image;
  Change change;
  // The stencil mask that takes a colour-key /Mask's place: the caller stores it and points the
  // image's /Mask at it.
  std::optional<pdf::Stream> stencil;
};

// Kept (none) or what takes the image's place; `image` is not changed. Large converted
// samples go to `spool` when there is one; the decoded samples count against `budget`.
std::expected<std::optional<ConvertedImage>, ConvertError> convert_image_xobject(
    const pdf::Stream& image, const PdfColorSpace& space, ColorMapper& mapper,
    const std::shared_ptr<pdf::Spool>& spool = nullptr, const std::shared_ptr<pdf::DecodeBudget>& budget = nullptr);

// The soft mask of an image of `space` converted as `converted` says, with its /Matte (the
// colour the image's samples are premultiplied with) converted as the image's colours are; none
// when it has no /Matte or the samples still mean what they meant.
std::expected<std::optional<pdf::Stream>, ConvertError> convert_smask_matte(const pdf::Document& document,
                                                                            const pdf::Stream& smask,
                                                                            const PdfColorSpace& space,
                                                                            const ConvertedImage& converted,
                                                                            ColorMapper& mapper);

// The object as a value; references and streams are not followed.
ContentValue to_content_value(const pdf::Object& object);

}  // namespace folv::color
