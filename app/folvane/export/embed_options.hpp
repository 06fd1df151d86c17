// What an export's embedding stage works with beyond the job: the converted-page cache,
// the colour converter, the SVG inputs' origins, the decode budget and the PDF/X scan.
#pragma once

#include <memory>

#include "folvane/export/converted_page_cache.hpp"
#include "folvane/export/pipeline_color.hpp"
#include "folvane/inputs/input_origins.hpp"

namespace folv::sheet {
class PdfxPageRecord;
}  // namespace folv::sheet

namespace folvane {

struct EmbedOptions {
  ConvertedPageCache* cache = &ConvertedPageCache::global();
  ConverterFactory make_converter = new_color_converter;
  // Where the SVG inputs were added from, by stored path; an SVG without one finds its
  // images beside the stored copy.
  SvgOrigins svg_origins;
  // The budget of decoded stream data the export's readers share, the process's unless a
  // caller gives another; none: each stream alone is bounded.
  std::shared_ptr<folv::pdf::DecodeBudget> decode_budget = folv::pdf::process_decode_budget();
  // Where each PDF page read for a form is scanned for the PDF/X rules as it is read, for
  // the preflight, which then reads only the pages no form needed; none: no PDF/X export.
  std::shared_ptr<folv::sheet::PdfxPageRecord> pdfx_pages;
};

}  // namespace folvane
