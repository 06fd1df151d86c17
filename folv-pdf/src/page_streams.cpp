#include "folv/pdf/page_streams.hpp"

#include <optional>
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
// A stream whose earlier steps pass the budget or the decoder's limit is past `most`.
double decoded_bytes(const Document& document, const Stream& stream, std::uint64_t most, std::uint64_t capacity) {
  auto size = decoded_size(document, stream, most);
  if (size) return static_cast<double>(*size);
  if (size.error() == StreamDecodeError::over_budget(capacity) || size.error() == StreamDecodeError::size_limit())
    return static_cast<double>(most) + 1;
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

bool charge_page_streams(const Document& document, ObjectId page, DecodeCharge& charge, StreamSizes& sizes) {
  auto start = document.dictionary(page);
  if (!start) return true;
  std::set<ObjectId> seen = {page};
  // Each object to visit, whether it is the page's own /Contents, and the object it is.
  struct Pending {
    const Object* object;
    bool contents;
    std::optional<ObjectId> id;
  };
  std::vector<Pending> pending;
  auto entries = [&](const Dictionary& dict, bool page_dict) {
    for (const auto& entry : dict) {
      if (entry.key != "Parent") pending.push_back({&entry.value, page_dict && entry.key == "Contents", std::nullopt});
    }
  };
  entries(**start, true);
  while (!pending.empty()) {
    const auto [object, contents, object_id] = pending.back();
    pending.pop_back();
    if (auto id = object->as_reference()) {
      if (!seen.insert(*id).second) continue;
      auto resolved = document.resolve_or_null(*object);
      if (resolved) pending.push_back({resolved->object, contents, resolved->id});
    } else if (const Array* array = object->as_array()) {
      for (const Object& element : *array) pending.push_back({&element, contents, std::nullopt});
    } else if (const Dictionary* dict = object->as_dictionary()) {
      if (!is_page_tree_node(*dict)) entries(*dict, false);
    } else if (const Stream* stream = object->as_stream()) {
      // Content the renderer parses it holds about twice over, decoded and parsed.
      const Object* subtype = stream->dict.get("Subtype");
      const double copies = contents || (subtype && subtype->as_name() == "Form") ? 2 : 1;
      const auto known = object_id ? sizes.find(*object_id) : sizes.end();
      const double size = known != sizes.end() ? static_cast<double>(known->second)
                                               : decoded_bytes(document, *stream, charge.left(), charge.capacity());
      // A count cut at what the budget had left is no size of the stream.
      if (object_id && known == sizes.end() && size <= static_cast<double>(charge.left()))
        sizes.emplace(*object_id, static_cast<std::uint64_t>(size));
      const double bytes = copies * size;
      if (bytes > static_cast<double>(charge.left()) || !charge.add(static_cast<std::uint64_t>(bytes))) return false;
      entries(stream->dict, false);
    }
  }
  return true;
}

}  // namespace folv::pdf
