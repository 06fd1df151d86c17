// One input page as a self-contained Form XObject, ready for the writer.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "folv/core/error.hpp"
#include "folv/pdf/document.hpp"
#include "folv/pdf/source.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "folv/sheet/pages/shared_resources.hpp"

namespace folv::sheet {

// The page's trim box, turned by /Rotate and scaled by /UserUnit, lands on
// (0, 0)–(width, height) in form space; the form's BBox is the page's bleed box.
struct XObjectBlob {
  // The form's stream data, encoded as the /Filter of `dict` says (decoded without one);
  // a page content kept as stored shares its bytes with the source document.
  std::shared_ptr<const std::string> content;
  pdf::Dictionary dict;  // the form's stream dictionary
  std::filesystem::path source_path;
  // Named XObjects that /Resources /XObject lists with a null placeholder; the
  // writer stores each and puts a reference in the placeholder's place.
  std::vector<std::pair<std::string, pdf::Object>> extra_xobjects;
  // Indirect objects of the source that `dict` reaches, ascending by id, with
  // their references still in source ids.
  SharedObjects objects;
  // The optional-content groups among `objects` that the source does not print, ascending.
  std::vector<pdf::ObjectId> groups_off;
  double width = 0;
  double height = 0;
  std::uint64_t page = 0;  // from 1
  // The source page object when its page tree lists it more than once: one form serves
  // every number it has.
  std::optional<pdf::ObjectId> listed_page;
  // How the page's colours were converted: empty as loaded, else the text of the
  // conversion's settings. A page and the source objects it reaches are shared only
  // with pages of the same file and variant.
  std::string variant;
};

// The stream data of a blob, empty when it has none.
inline std::string_view content_bytes(const XObjectBlob& blob) {
  return blob.content ? std::string_view(*blob.content) : std::string_view();
}

// How a page's content comes into its form.
enum class PageContent : std::uint8_t {
  // One content stream whose filters are decodable and direct keeps its stored bytes
  // and filters; other content is decoded and joined.
  AsStored,
  // Decoded and joined, for content that is rewritten.
  Decoded,
};

// The objects the page reaches are shared through `shared`, the copies of the source's
// document.
std::expected<XObjectBlob, core::CoreError> page_to_xobject(const pdf::SourceDoc& source, SharedResources& shared,
                                                            const std::filesystem::path& path, std::uint32_t page,
                                                            PageContent content = PageContent::AsStored);

// The most content streams one page may join, each listing counted.
inline constexpr std::uint64_t kMaxContentStreams = 100'000;

// What the joined content of one page may hold.
struct ContentLimits {
  std::uint64_t bytes = pdf::kStreamDecodeLimit;
  std::uint64_t streams = kMaxContentStreams;
};

// Appends the decoded content of a /Contents value, arrays nested at most 16 deep;
// consecutive streams are joined with one blank. A stream or array listed again is
// not decoded or walked again: its content is copied. Content beyond `limits` fails,
// its size with the decoder's limit text; within the document's decode budget, as for
// each stream, the budget bounds the size where it is the larger.
std::expected<void, core::CoreError> page_contents(const pdf::Document& document, const pdf::Object& contents,
                                                   std::string& out, const ContentLimits& limits = {});
// The same, `out`'s room held by `charge` once the join returns.
std::expected<void, core::CoreError> page_contents(const pdf::Document& document, const pdf::Object& contents,
                                                   std::string& out, const ContentLimits& limits,
                                                   pdf::DecodeCharge& charge);

}  // namespace folv::sheet
