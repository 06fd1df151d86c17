#include "folv/pdf/page_streams.hpp"

#include <set>
#include <vector>

#include "folv/pdf/stream_decode.hpp"

namespace folv::pdf {
namespace {

bool is_page_tree_node(const Dictionary& dict) {
  const Object* type = dict.get("Type");
  const auto name = type ? type->as_name() : std::nullopt;
  return name && (*name == "Page" || *name == "Pages");
}

// What the renderer holds of the stream once decoded: its decoded bytes, or an image's
// bitmap where its filter is not decoded here; its stored size where it does not decode.
double decoded_bytes(const Document& document, const Stream& stream, std::uint64_t most) {
  auto size = decoded_size(document, stream, most);
  if (size) return static_cast<double>(*size);
  const Object* subtype = stream.dict.get("Subtype");
  const Object* width = stream.dict.get("Width");
  const Object* height = stream.dict.get("Height");
  if (size.error().kind() == StreamDecodeError::Kind::Unsupported && subtype && subtype->as_name() == "Image" &&
      width && height) {
    const double w = width->as_number().value_or(0);
    const double h = height->as_number().value_or(0);
    if (w > 0 && h > 0) return w * h * 4;
  }
  return static_cast<double>(stream.bytes().size());
}

}  // namespace

bool charge_page_streams(const Document& document, ObjectId page, DecodeCharge& charge) {
  auto start = document.dictionary(page);
  if (!start) return true;
  std::set<ObjectId> seen = {page};
  // Each object to visit, and whether it is the page's own /Contents.
  std::vector<std::pair<const Object*, bool>> pending;
  auto entries = [&](const Dictionary& dict, bool page_dict) {
    for (const auto& entry : dict) {
      if (entry.key != "Parent") pending.emplace_back(&entry.value, page_dict && entry.key == "Contents");
    }
  };
  entries(**start, true);
  while (!pending.empty()) {
    const auto [object, contents] = pending.back();
    pending.pop_back();
    if (auto id = object->as_reference()) {
      if (!seen.insert(*id).second) continue;
      auto resolved = document.resolve_or_null(*object);
      if (resolved) pending.emplace_back(resolved->object, contents);
    } else if (const Array* array = object->as_array()) {
      for (const Object& element : *array) pending.emplace_back(&element, contents);
    } else if (const Dictionary* dict = object->as_dictionary()) {
      if (!is_page_tree_node(*dict)) entries(*dict, false);
    } else if (const Stream* stream = object->as_stream()) {
      // Content the renderer parses it holds about twice over, decoded and parsed.
      const Object* subtype = stream->dict.get("Subtype");
      const double copies = contents || (subtype && subtype->as_name() == "Form") ? 2 : 1;
      const double bytes = copies * decoded_bytes(document, *stream, charge.left());
      if (bytes > static_cast<double>(charge.left()) || !charge.add(static_cast<std::uint64_t>(bytes))) return false;
      entries(stream->dict, false);
    }
  }
  return true;
}

}  // namespace folv::pdf
