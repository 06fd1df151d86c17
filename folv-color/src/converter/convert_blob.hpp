// The colour conversion of one embedded page in place, and the pieces every content-carrying
// object of the walk shares.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "converter/color_converter.hpp"
#include "converter/conversion_context.hpp"
#include "folv/color/export_converter.hpp"
#include "folv/pdf/decode_budget.hpp"

namespace folv::color {

// Converts the page and everything it reaches; after a failure the page is as it was.
std::expected<void, ConvertError> convert_blob(ColorConverter& converter, PageForm& page);

// Rewritten content and its hold on the decode budget of the context's document, given back
// when it is dropped.
struct RewrittenContent {
  std::string text;
  std::unique_ptr<pdf::DecodeCharge> charge;
};

// The content rewritten under `named`; the names its kept inline images use go to the innermost
// scope. The rewrite, and the samples of the inline images it converts, count against the
// document's decode budget.
std::expected<RewrittenContent, ConvertError> rewrite_scope_content(ConversionContext& context,
                                                                    std::string_view content,
                                                                    const NamedColorSpaces& named);

// A /Group with /CS gets a direct copy whose /CS is the output device space.
std::expected<void, ConvertError> convert_transparency_group(ConversionContext& context, pdf::Dictionary& dict);

}  // namespace folv::color
