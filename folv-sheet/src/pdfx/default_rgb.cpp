/*
 * Finds which parts of a page blob paint in DeviceRGB and gives their resources a /DefaultRGB
 * colour space based on one shared ICC profile object. add_default_rgb goes through the blob's
 * objects: painter picks out forms, tiling patterns and Type 3 fonts, read_painter judges their
 * content and resources, and with_default_rgb builds the changed dictionary. The page's own form
 * is judged after them in the same way. References are looked up in the blob's sorted object list,
 * while the document serves to decode streams. The caller's memory carries copies and page
 * readings from one call to the next.
 */
#include "folv/sheet/pdfx/default_rgb.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "folv/pdf/stream_decode.hpp"
#include "pdfx/rgb_content.hpp"

namespace folv::sheet {
namespace {

// Bounds two walks, the chain of references in resolve and the nesting of colour spaces in
// space_is_device_rgb, so that objects pointing at each other cannot keep either going.
constexpr int kMaxSpaceDepth = 8;
// Past this many remembered page contents the memory starts afresh.
constexpr std::size_t kRememberedContents = 4096;

std::unexpected<core::CoreError> fail(std::string text) {
  return std::unexpected(core::CoreError::pdf(std::move(text)));
}

bool is_name(const pdf::Object* value, std::string_view name) { return value != nullptr && value->as_name() == name; }

// What a message names the painter by, made only for a message.
using Label = std::function<std::string()>;

// The blob's objects by source id: a reference resolves to the blob's copy, or to nothing
// when the blob holds none.
class BlobObjects {
 public:
  explicit BlobObjects(const SharedObjects& objects) : objects_(objects) {}

  // Follows references until a value that is none turns up. A value behind seven references is
  // still returned; an eighth uses up the loop and gives null, as does an id the blob lacks.
  const pdf::Object* resolve(const pdf::Object* value) const {
    if (value == nullptr) return nullptr;
    for (int chain = 0; chain < kMaxSpaceDepth; ++chain) {
      auto id = value->as_reference();
      if (!id) return value;
      // The search is binary, so the list has to stay sorted by id; otherwise objects that are
      // present could look absent.
      auto found = std::ranges::lower_bound(objects_, *id, {}, &SharedObjects::value_type::first);
      if (found == objects_.end() || found->first != *id) return nullptr;
      value = found->second.get();
    }
    return nullptr;
  }

  const pdf::Dictionary* dictionary(const pdf::Object* value) const {
    const pdf::Object* resolved = resolve(value);
    if (resolved == nullptr) return nullptr;
    if (const pdf::Stream* stream = resolved->as_stream()) return &stream->dict;
    return resolved->as_dictionary();
  }

  // Whether a colour space is DeviceRGB or is built on it: an Indexed base, a Separation or
  // DeviceN alternate, a Pattern's underlying space.
  bool space_is_device_rgb(const pdf::Object* space) const {
    // Steps inward one space per turn. For [/Indexed [/Separation /Spot /DeviceRGB f] 255 t] the
    // first turn moves to element 1, the second to element 2 of the inner array, and the third
    // meets the name and returns true.
    for (int depth = 0; depth < kMaxSpaceDepth; ++depth) {
      space = resolve(space);
      if (space == nullptr) return false;
      if (is_name(space, "DeviceRGB")) return true;
      const pdf::Array* array = space->as_array();
      if (array == nullptr || array->empty()) return false;
      const pdf::Object& family = (*array)[0];
      std::size_t next = 0;
      if (is_name(&family, "Indexed") || is_name(&family, "I") || is_name(&family, "Pattern")) {
        next = 1;
      } else if (is_name(&family, "Separation") || is_name(&family, "DeviceN")) {
        next = 2;
      }
      // Families outside the two lists, such as ICCBased, leave `next` at 0 and count as not
      // DeviceRGB. So does an array too short to hold the underlying space, such as a lone
      // [/Pattern].
      if (next == 0 || next >= array->size()) return false;
      space = &(*array)[next];
    }
    return false;
  }

  // Whether the named colour spaces, images, shadings and shading patterns of a resources
  // dictionary are DeviceRGB; forms and tiling patterns are judged as objects of their own.
  bool resources_use_device_rgb(const pdf::Dictionary& resources) const {
    auto any_entry = [&](std::string_view key, auto&& test) {
      const pdf::Dictionary* category = dictionary(resources.get(key));
      return category != nullptr &&
             std::ranges::any_of(*category, [&](const pdf::Dictionary::Entry& entry) { return test(entry.value); });
    };
    auto shading_is_rgb = [&](const pdf::Object& value) {
      const pdf::Dictionary* shading = dictionary(&value);
      return shading != nullptr && space_is_device_rgb(shading->get("ColorSpace"));
    };
    return any_entry("ColorSpace", [&](const pdf::Object& value) { return space_is_device_rgb(&value); }) ||
           any_entry("XObject",
                     [&](const pdf::Object& value) {
                       const pdf::Dictionary* xobject = dictionary(&value);
                       return xobject != nullptr && is_name(xobject->get("Subtype"), "Image") &&
                              space_is_device_rgb(xobject->get("ColorSpace"));
                     }) ||
           any_entry("Shading", shading_is_rgb) || any_entry("Pattern", [&](const pdf::Object& value) {
             const pdf::Dictionary* pattern = dictionary(&value);
             const pdf::Object* shading = pattern != nullptr ? pattern->get("Shading") : nullptr;
             return shading != nullptr && shading_is_rgb(*shading);
           });
  }

 private:
  const SharedObjects& objects_;
};

// What paints: the stream data of a form or tiling pattern, or the glyph procedures of a
// Type 3 font, with the dictionary that holds its /Resources.
struct Painter {
  const pdf::Dictionary* dict = nullptr;
  std::vector<const pdf::Stream*> content;
};

// A form or tiling pattern is a stream and its own single content, while a Type 3 font is a plain
// dictionary whose glyph streams are gathered. Other objects give nullopt, and managed_copy then
// leaves them alone.
std::optional<Painter> painter(const BlobObjects& objects, const pdf::Object& object) {
  if (const pdf::Stream* stream = object.as_stream()) {
    const bool form = is_name(stream->dict.get("Subtype"), "Form");
    const pdf::Object* type = stream->dict.get("PatternType");
    // Pattern type 1 is tiling; type 2, a shading pattern, has no content stream and is judged
    // through the resources that name it.
    const bool tiling = type != nullptr && type->as_integer() == 1;
    if (!form && !tiling) return std::nullopt;
    return Painter{&stream->dict, {stream}};
  }
  const pdf::Dictionary* dict = object.as_dictionary();
  if (dict == nullptr || !is_name(dict->get("Subtype"), "Type3")) return std::nullopt;
  Painter glyphs{dict, {}};
  if (const pdf::Dictionary* procs = objects.dictionary(dict->get("CharProcs"))) {
    for (const auto& entry : *procs) {
      const pdf::Object* proc = objects.resolve(&entry.value);
      if (const pdf::Stream* stream = proc != nullptr ? proc->as_stream() : nullptr) glyphs.content.push_back(stream);
    }
  }
  return glyphs;
}

// How a painter's resources and transparency group stand to DeviceRGB.
ContentRgbUse resources_rgb(const BlobObjects& objects, const pdf::Dictionary& dict) {
  ContentRgbUse read;
  if (const pdf::Dictionary* resources = objects.dictionary(dict.get("Resources"))) {
    read.device_rgb = objects.resources_use_device_rgb(*resources);
  }
  if (const pdf::Dictionary* group = objects.dictionary(dict.get("Group"))) {
    read.device_rgb = read.device_rgb || objects.space_is_device_rgb(group->get("CS"));
  }
  return read;
}

// How the streams of a painter's content stand to DeviceRGB.
std::expected<ContentRgbUse, core::CoreError> content_use(const pdf::Document& document,
                                                          const std::vector<const pdf::Stream*>& content,
                                                          const Label& label) {
  ContentRgbUse read;
  // Reads on after a first hit, because resource_names has to cover the whole content:
  // with_default_rgb relies on it for painters without resources. One stream that cannot be read
  // fails the painter.
  for (const pdf::Stream* stream : content) {
    auto decoded = pdf::decode_stream(document, *stream);
    if (!decoded) return fail(fmt::format("{}: the stream cannot be decoded: {}", label(), decoded.error().message()));
    auto found = content_rgb(**decoded, RgbSpaces::DeviceOnly);
    if (!found) return fail(fmt::format("{}: {}", label(), found.error().message()));
    read.device_rgb = read.device_rgb || found->operators || found->inline_images;
    read.resource_names = read.resource_names || found->resource_names;
  }
  return read;
}

ContentRgbUse operator|(ContentRgbUse a, ContentRgbUse b) {
  return {a.device_rgb || b.device_rgb, a.resource_names || b.resource_names};
}

std::expected<ContentRgbUse, core::CoreError> read_painter(const pdf::Document& document, const BlobObjects& objects,
                                                           const Painter& painter, const Label& label) {
  auto content = content_use(document, painter.content, label);
  if (!content) return std::unexpected(content.error());
  return resources_rgb(objects, *painter.dict) | *content;
}

// The painter's dictionary with /DefaultRGB in its resources, which become direct so that no
// other holder of them changes; unchanged when they name a /DefaultRGB already. A painter
// without resources gets some of its own unless its content may name resources it inherits.
std::expected<std::optional<pdf::Dictionary>, core::CoreError> with_default_rgb(const BlobObjects& objects,
                                                                                const pdf::Dictionary& dict,
                                                                                const ContentRgbUse& read,
                                                                                const Label& label) {
  const pdf::Dictionary* resources = objects.dictionary(dict.get("Resources"));
  // A painter without /Resources may draw on names from the page that uses it. A new dictionary
  // would cut those names off, so content that may name any ends in an error, while content that
  // just sets colours, such as 1 0 0 rg, gets a fresh dictionary.
  if (resources == nullptr && read.resource_names) {
    return fail(fmt::format("{} paints in DeviceRGB but has no /Resources of its own to hold a /DefaultRGB", label()));
  }
  const pdf::Dictionary* spaces = resources != nullptr ? objects.dictionary(resources->get("ColorSpace")) : nullptr;
  if (spaces != nullptr && spaces->contains("DefaultRGB")) return std::nullopt;
  // The copies are built from the inside out: colour spaces, then resources, then the painter's
  // dictionary. Entries already there are carried over, and the dictionaries read from stay as
  // they were.
  pdf::Dictionary named = spaces != nullptr ? *spaces : pdf::Dictionary{};
  // The profile is named by its fixed id; add_default_rgb has to put an object with that id in the
  // blob, or the reference would lead nowhere.
  named.set("DefaultRGB", pdf::Array{pdf::Object::name("ICCBased"), pdf::Object(kDefaultRgbProfileId)});
  pdf::Dictionary managed = resources != nullptr ? *resources : pdf::Dictionary{};
  managed.set("ColorSpace", std::move(named));
  pdf::Dictionary out = dict;
  out.set("Resources", std::move(managed));
  return out;
}

// The copy of one source object with /DefaultRGB, or null when it needs none; a stream
// whose content was read is noted in `decoded`.
std::expected<SharedObject, core::CoreError> managed_copy(const pdf::Document& document, const BlobObjects& objects,
                                                          pdf::ObjectId id, const pdf::Object& object,
                                                          std::set<pdf::ObjectId>& decoded) {
  auto found = painter(objects, object);
  if (!found) return nullptr;
  const Label label = [id] { return fmt::format("object {}", pdf::to_string(id)); };
  auto read = read_painter(document, objects, *found, label);
  if (!read) return std::unexpected(read.error());
  // Noted once the content has been read through, even if no copy follows. A Type 3 font is a
  // dictionary and is not noted.
  if (object.as_stream() != nullptr) decoded.insert(id);
  if (!read->device_rgb) return nullptr;
  auto dict = with_default_rgb(objects, *found->dict, *read, label);
  if (!dict) return std::unexpected(dict.error());
  if (!*dict) return nullptr;
  if (const pdf::Stream* stream = object.as_stream()) {
    // Just the dictionary changes: the data and its compressed flag are taken over as they are, so
    // the content need not be encoded again.
    return std::make_shared<const pdf::Object>(pdf::Stream{std::move(**dict), stream->data, stream->compressed});
  }
  return std::make_shared<const pdf::Object>(std::move(**dict));
}

}  // namespace

SharedObject default_rgb_profile(std::shared_ptr<const std::string> icc) {
  // The size is taken before icc is moved, since the arguments of one call have no fixed order of
  // evaluation. icc must not be null. The 3 under /N is the number of colour components.
  const auto size = static_cast<std::int64_t>(icc->size());
  return std::make_shared<const pdf::Object>(pdf::Stream::make(
      {{"N", pdf::Object::integer(3)}, {"Length", pdf::Object::integer(size)}}, std::move(icc), false));
}

std::expected<void, core::CoreError> add_default_rgb(const pdf::Document& document, XObjectBlob& blob,
                                                     const DefaultRgbProfile& profile, DefaultRgbMemory& memory,
                                                     const std::vector<pdf::ObjectId>& content_streams) {
  ManagedCopies& copies = memory.copies;
  const BlobObjects objects(blob.objects);
  bool managed = false;
  // Copies go into a second list that replaces blob.objects at the very end, so lookups through
  // `objects` see the originals throughout, and a failure leaves blob.objects as it was.
  SharedObjects changed = blob.objects;
  for (auto& [id, object] : changed) {
    // An object is judged once per memory: a null result is stored too and means that no copy is
    // needed. The key is the id alone, so within one memory an id must keep meaning the same
    // object.
    auto known = copies.find(id);
    if (known == copies.end()) {
      auto copy = managed_copy(document, objects, id, *object, memory.decoded);
      if (!copy) return std::unexpected(copy.error());
      known = copies.emplace(id, std::move(*copy)).first;
    }
    if (known->second) {
      object = known->second;
      managed = true;
    }
  }

  // The page's own form: its content, its resources and the pictures the writer stores.
  // What content listed by the same streams paints is read once.
  const Label label = [&blob] { return fmt::format("page {}", blob.page); };
  ContentRgbUse content;
  const auto known = content_streams.empty() ? memory.contents.end() : memory.contents.find(content_streams);
  if (known != memory.contents.end()) {
    content = known->second;
  } else {
    // Wraps the blob's content as a compressed stream so that content_use can decode it like a
    // form's. A null content gives an empty list, with nothing to decode.
    const pdf::Stream page{blob.dict, blob.content, true};
    auto read = content_use(document, blob.content ? std::vector{&page} : std::vector<const pdf::Stream*>{}, label);
    if (!read) return std::unexpected(read.error());
    content = *read;
    if (!content_streams.empty()) {
      // The check precedes the insertion, so at most 4096 readings are held; the next new one
      // empties the map and is stored as its first.
      if (memory.contents.size() >= kRememberedContents) memory.contents.clear();
      memory.contents.emplace(content_streams, content);
    }
  }
  // Only the content part can come from the memory. Resources are judged for each blob, as pages
  // that share content streams can differ in them.
  ContentRgbUse read = resources_rgb(objects, blob.dict) | content;
  read.device_rgb = read.device_rgb || std::ranges::any_of(blob.extra_xobjects, [&](const auto& named) {
                      const pdf::Stream* picture = named.second.as_stream();
                      return picture != nullptr && objects.space_is_device_rgb(picture->dict.get("ColorSpace"));
                    });
  if (read.device_rgb) {
    auto dict = with_default_rgb(objects, blob.dict, read, label);
    if (!dict) return std::unexpected(dict.error());
    if (*dict) {
      blob.dict = std::move(**dict);
      managed = true;
    }
  }
  if (!managed) return {};
  auto stream = profile();
  if (!stream) return std::unexpected(stream.error());
  // Inserted at its sorted place, which the binary search in BlobObjects depends on, and left
  // alone if the id is there already.
  auto at = std::ranges::lower_bound(changed, kDefaultRgbProfileId, {}, &SharedObjects::value_type::first);
  if (at == changed.end() || at->first != kDefaultRgbProfileId) changed.emplace(at, kDefaultRgbProfileId, *stream);
  blob.objects = std::move(changed);
  return {};
}

}  // namespace folv::sheet
