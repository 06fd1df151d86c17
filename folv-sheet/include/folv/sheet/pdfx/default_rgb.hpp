// Device RGB made colour-managed, as PDF/X-4 under a CMYK output intent asks: every form,
// tiling pattern and Type 3 font of a page that paints in DeviceRGB names an sRGB profile as
// its /DefaultRGB, so that DeviceRGB is read as that profile's colours.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "folv/core/error.hpp"
#include "folv/pdf/document.hpp"
#include "folv/sheet/pages/shared_resources.hpp"
#include "folv/sheet/pages/xobject.hpp"

namespace folv::sheet {

// The id under which a blob's objects carry the profile stream: object 0 with the generation
// of the free list's head, which no stored object has. The writer stores that object once for
// the whole document, whichever source file's form brings it.
inline constexpr pdf::ObjectId kDefaultRgbProfileId{0, 65535};

// The profile as an ICC stream of three components.
SharedObject default_rgb_profile(std::shared_ptr<const std::string> icc);

// Gives the profile stream when a page first needs it, so that output without DeviceRGB
// reads no profile.
using DefaultRgbProfile = std::function<std::expected<SharedObject, core::CoreError>()>;

// Gives /DefaultRGB [/ICCBased profile] to the resources of the page's form and of every
// object of the blob that paints in DeviceRGB (its content, an inline image, or a colour space,
// image, shading or group of its resources), unless they name a /DefaultRGB already, and adds
// the profile to the blob's objects. The changed objects replace the shared copies in this
// blob only; `memory` keeps them, by source id, for the other pages of the same source, and
// what the page's content paints under `content_streams`, the ids of the streams its
// /Contents lists (none: its content is read, not remembered). `document` is the blob's
// source, for decoding; content that paints in DeviceRGB without resources of its own to
// hold the entry fails, naming the object.
std::expected<void, core::CoreError> add_default_rgb(const pdf::Document& document, XObjectBlob& blob,
                                                     const DefaultRgbProfile& profile, DefaultRgbMemory& memory,
                                                     const std::vector<pdf::ObjectId>& content_streams = {});

}  // namespace folv::sheet
