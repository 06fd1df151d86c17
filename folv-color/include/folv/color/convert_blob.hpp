// The colour conversion of one embedded page in place, and the pieces every content-carrying
// object of the walk shares.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "folv/color/color_converter.hpp"
#include "folv/color/conversion_context.hpp"
#include "folv/pdf/decode_budget.hpp"

namespace folv::color {

// One page of an input as loaded for embedding: the fields the conversion reads and replaces.
struct PageForm {
  std::string content;   // decoded
  pdf::Dictionary dict;  // the form's dictionary, held directly
  std::filesystem::path source_path;
  // The images of a raster input, which the page resources name with null.
  std::vector<std::pair<std::string, pdf::Object>> extra_xobjects;
  // The source objects the page reaches, under their source ids.
  std::vector<std::pair<pdf::ObjectId, pdf::Object>> objects;
};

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
