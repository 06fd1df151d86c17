// Content that a file's optional content does not print, taken out of a content stream,
// for output that has no optional content to keep it hidden (PDF/X-1a).
#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>

#include "folv/core/error.hpp"
#include "folv/pdf/document.hpp"

namespace folv::sheet {

// `content` without its marked-content sections /OC /name BDC … EMC whose group or
// membership dictionary (by its /OCGs and /P) is not printed, nor the Do of an XObject
// whose /OC is not; `hidden` are the groups not printed, `resources` (none: no names
// resolve) the content's resources in `document`. Fails on broken syntax.
std::expected<std::string, core::CoreError> without_hidden_content(const pdf::Document& document,
                                                                   std::string_view content,
                                                                   const pdf::Dictionary* resources,
                                                                   const std::set<pdf::ObjectId>& hidden);

}  // namespace folv::sheet
