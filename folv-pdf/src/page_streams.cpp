#include "folv/pdf/page_streams.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "folv/pdf/stream_decode.hpp"

namespace folv::pdf {
namespace {

bool is_page_tree_node(const Dictionary& dict) {
  const Object* type = dict.get("Type");
  const auto name = type ? type->as_name() : std::nullopt;
  return name && (*name == "Page" || *name == "Pages");
}

double number(const Document& document, const Dictionary& dict, std::string_view key) {
  const Object* value = dict.get(key);
  if (value == nullptr) return 0;
  auto resolved = document.resolve_or_null(*value);
  return resolved ? resolved->object->as_number().value_or(0) : 0;
}

// The pixels a CCITT image's data declares: the renderer's decoder works on /Columns × /Rows
// of its /DecodeParms (1728 columns when absent, the image's height when there are no rows).
double ccitt_pixels(const Document& document, const Stream& stream, double height) {
  std::vector<const Dictionary*> dicts;
  auto add = [&](const Object& value) {
    auto resolved = document.resolve_or_null(value);
    if (!resolved) return;
    if (const Dictionary* dict = resolved->object->as_dictionary()) dicts.push_back(dict);
    if (const Array* array = resolved->object->as_array(); array && dicts.empty()) {
      for (const Object& item : *array) {
        auto element = document.resolve_or_null(item);
        if (element && element->object->as_dictionary()) dicts.push_back(element->object->as_dictionary());
      }
    }
  };
  if (const Object* entry = stream.dict.get("DecodeParms")) add(*entry);
  double most = 1728 * height;
  for (const Dictionary* dict : dicts) {
    const double columns = dict->contains("Columns") ? number(document, *dict, "Columns") : 1728;
    const double rows = number(document, *dict, "Rows");
    most = std::max(most, columns * (rows > 0 ? rows : height));
  }
  return most;
}

// The samples a JPX codestream's size marker declares (its grid less its offset, times its
// components), which the renderer's decoder allocates for whatever the dictionary says.
double jpx_samples(std::string_view data) {
  constexpr std::string_view kStart = "\xff\x4f\xff\x51";
  const std::size_t at = data.substr(0, std::size_t{64} << 10).find(kStart);
  if (at == std::string_view::npos || data.size() - at < 4 + 38) return 0;
  auto read = [&](std::size_t offset, int bytes) {
    double value = 0;
    for (int i = 0; i < bytes; ++i) value = value * 256 + static_cast<unsigned char>(data[at + 4 + offset + i]);
    return value;
  };
  const double width = std::max(0.0, read(4, 4) - read(12, 4));
  const double height = std::max(0.0, read(8, 4) - read(16, 4));
  return width * height * std::max(1.0, read(36, 2));
}

// What the renderer holds of the stream once decoded: its decoded bytes, or an image's
// bitmap where its filter is not decoded here, at 4 bytes a pixel of the largest size the
// image or its data declares; its stored size where it does not decode. A stream whose
// earlier steps pass the budget or the decoder's limit is past `most`.
double decoded_bytes(const Document& document, const Stream& stream, std::uint64_t most, std::uint64_t capacity) {
  auto size = decoded_size(document, stream, most);
  if (size) return static_cast<double>(*size);
  if (size.error() == StreamDecodeError::over_budget(capacity) || size.error() == StreamDecodeError::size_limit())
    return static_cast<double>(most) + 1;
  const Object* subtype = stream.dict.get("Subtype");
  if (size.error().kind() != StreamDecodeError::Kind::Unsupported || !subtype || subtype->as_name() != "Image") {
    return static_cast<double>(stream.bytes().size());
  }
  const double width = std::max(0.0, number(document, stream.dict, "Width"));
  const double height = std::max(0.0, number(document, stream.dict, "Height"));
  double pixels = width * height;
  if (size.error().text() == "CCITTFaxDecode") pixels = std::max(pixels, ccitt_pixels(document, stream, height));
  if (size.error().text() == "JPXDecode") pixels = std::max(pixels, jpx_samples(stream.bytes()));
  return pixels > 0 ? pixels * 4 : static_cast<double>(stream.bytes().size());
}

}  // namespace

bool charge_page_streams(const Document& document, ObjectId page, DecodeCharge& charge, StreamSizes& sizes) {
  auto start = document.dictionary(page);
  if (!start) return true;
  std::set<ObjectId> seen = {page};
  // Each object to visit, whether it is the page's own /Contents, the object it is, and
  // whether it was visited before (a content stream listed again).
  struct Pending {
    const Object* object;
    bool contents;
    std::optional<ObjectId> id;
    bool again = false;
  };
  std::vector<Pending> pending;
  auto entries = [&](const Dictionary& dict, bool page_dict) {
    for (const auto& entry : dict) {
      if (entry.key != "Parent") pending.push_back({&entry.value, page_dict && entry.key == "Contents", std::nullopt});
    }
  };
  entries(**start, true);
  while (!pending.empty()) {
    const auto [object, contents, object_id, again] = pending.back();
    pending.pop_back();
    if (auto id = object->as_reference()) {
      // The renderer joins the page's content streams as often as they are listed: one
      // listed again is taken again.
      const bool seen_before = !seen.insert(*id).second;
      if (seen_before && !contents) continue;
      auto resolved = document.resolve_or_null(*object);
      if (!resolved || (seen_before && !resolved->object->as_stream())) continue;
      pending.push_back({resolved->object, contents, resolved->id, seen_before});
    } else if (const Array* array = object->as_array()) {
      for (const Object& element : *array) pending.push_back({&element, contents, std::nullopt});
    } else if (const Dictionary* dict = object->as_dictionary()) {
      if (!is_page_tree_node(*dict)) entries(*dict, false);
    } else if (const Stream* stream = object->as_stream()) {
      // Content the renderer parses it holds about twice over, decoded and parsed.
      const Object* subtype = stream->dict.get("Subtype");
      const double copies = contents || (subtype && subtype->as_name() == "Form") ? 2 : 1;
      // A count stops once its copies could not fit what the budget has left.
      const std::uint64_t most = charge.left() / static_cast<std::uint64_t>(copies);
      const auto known = object_id ? sizes.find(*object_id) : sizes.end();
      const double size = known != sizes.end() ? static_cast<double>(known->second)
                                               : decoded_bytes(document, *stream, most, charge.capacity());
      // A count cut at what the budget had left is no size of the stream.
      if (object_id && known == sizes.end() && size <= static_cast<double>(most))
        sizes.emplace(*object_id, static_cast<std::uint64_t>(size));
      const double bytes = copies * size;
      if (bytes > static_cast<double>(charge.left()) || !charge.add(static_cast<std::uint64_t>(bytes))) return false;
      if (!again) entries(stream->dict, false);
    }
  }
  return true;
}

}  // namespace folv::pdf
