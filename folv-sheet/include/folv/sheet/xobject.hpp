// One input page as a self-contained Form XObject, ready for the writer.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "folv/core/error.hpp"
#include "folv/pdf/document.hpp"
#include "folv/pdf/source.hpp"
#include "folv/pdf/stream_decode.hpp"

namespace folv::sheet {

// The page's trim box, turned by /Rotate and scaled by /UserUnit, lands on
// (0, 0)–(width, height) in form space; the form's BBox is the page's bleed box.
struct XObjectBlob {
  std::string content;   // not compressed
  pdf::Dictionary dict;  // the form's stream dictionary
  std::filesystem::path source_path;
  // Named XObjects that /Resources /XObject lists with a null placeholder; the
  // writer stores each and puts a reference in the placeholder's place.
  std::vector<std::pair<std::string, pdf::Object>> extra_xobjects;
  // Indirect objects of the source that `dict` reaches, ascending by id, with
  // their references still in source ids.
  std::vector<std::pair<pdf::ObjectId, pdf::Object>> objects;
  double width = 0;
  double height = 0;
  std::uint64_t page = 0;  // from 1
  // How the page's colours were converted: empty as loaded, else the text of the
  // conversion's settings. A page and the source objects it reaches are shared only
  // with pages of the same file and variant.
  std::string variant;
};

std::expected<XObjectBlob, core::CoreError> page_to_xobject(const pdf::SourceDoc& source,
                                                            const std::filesystem::path& path, std::uint32_t page);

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
// its size with the decoder's limit text.
std::expected<void, core::CoreError> page_contents(const pdf::Document& document, const pdf::Object& contents,
                                                   std::string& out, const ContentLimits& limits = {});

std::vector<std::pair<pdf::ObjectId, pdf::Object>> collect_object_map(std::map<pdf::ObjectId, pdf::Object> objects);

}  // namespace folv::sheet
