#include "folv/pdf/document.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace folv::pdf {

namespace {

// The heap bytes one allocation of `bytes` takes: the allocator adds a word of header and
// rounds up to 16.
constexpr std::size_t allocation(std::size_t bytes) {
  return bytes == 0 ? 0 : (bytes + sizeof(std::size_t) + 15) & ~std::size_t{15};
}

// The heap bytes of a string of `capacity` characters: none while they fit in the string.
std::size_t string_heap(std::size_t capacity) {
  static const std::size_t kInline = std::string().capacity();
  return capacity > kInline ? allocation(capacity + 1) : 0;
}

// What `object` holds on the heap beyond its own value. A dictionary is counted at its
// size, as the reader reserves it.
std::size_t heap_size(const Object& object) {
  if (const Array* array = object.as_array()) {
    std::size_t size = allocation(array->capacity() * sizeof(Object));
    for (const Object& item : *array) size += heap_size(item);
    return size;
  }
  const Dictionary* dict = object.as_dictionary();
  const Stream* stream = object.as_stream();
  if (stream != nullptr) dict = &stream->dict;
  std::size_t size = 0;
  if (dict != nullptr) {
    size += allocation(dict->size() * sizeof(Dictionary::Entry));
    for (const auto& entry : *dict) size += string_heap(entry.key.capacity()) + heap_size(entry.value);
  }
  // The data and its count block (a table pointer and two counts) share one allocation, as
  // std::make_shared makes them.
  if (stream != nullptr && stream->data) {
    size += allocation(2 * sizeof(void*) + sizeof(std::string)) + string_heap(stream->data->capacity());
  }
  if (const String* string = object.as_string()) size += string_heap(string->bytes.capacity());
  if (const auto name = object.as_name()) size += string_heap(name->size());
  return size;
}

// The node of a document's table: the tree's links and colour, then the id and the object.
constexpr std::size_t kTableNode = allocation(4 * sizeof(void*) + sizeof(std::pair<const ObjectId, Object>));

}  // namespace

std::size_t ObjectLoader::counted_size(const Object& object) { return kTableNode + heap_size(object); }

const Object* Document::shared(ObjectId id) const {
  if (!shared_) return nullptr;
  const auto it = shared_->find(id);
  return it != shared_->end() ? &it->second : nullptr;
}

const Object* Document::hold_loaded(ObjectId id, Object object) const {
  if (!kept_.contains(id)) {
    const std::size_t size = ObjectLoader::counted_size(object);
    loaded_bytes_ += size;
    largest_loaded_ = std::max(largest_loaded_, size);
  }
  return &objects_.emplace(id, std::move(object)).first->second;
}

const Object* Document::lookup(ObjectId id, std::optional<PdfError>* error) const {
  if (auto it = objects_.find(id); it != objects_.end()) return &it->second;
  if (const Object* object = shared(id)) return object;
  if (!loader_) return nullptr;
  auto loaded = loader_->load(id);
  if (!loaded) {
    if (error != nullptr) *error = std::move(loaded.error());
    return nullptr;
  }
  if (!*loaded) return nullptr;
  return hold_loaded(id, std::move(**loaded));
}

const Object* Document::find(ObjectId id) const { return lookup(id, nullptr); }

Object* Document::find(ObjectId id) {
  if (!objects_.contains(id)) {
    if (const Object* object = shared(id)) return const_cast<Object*>(hold_loaded(id, *object));
  }
  return const_cast<Object*>(lookup(id, nullptr));
}

namespace {

// Why the object under `id` was not found: the loader's `error`, else its absence.
PdfError lookup_failure(ObjectId id, const std::optional<PdfError>& error) {
  if (error) return PdfError(fmt::format("cannot read object {}: {}", to_string(id), error->text()));
  return PdfError(fmt::format("object {} is missing", to_string(id)));
}

}  // namespace

std::expected<const Object*, PdfError> Document::get(ObjectId id) const {
  std::optional<PdfError> error;
  if (const Object* object = lookup(id, &error)) return object;
  return std::unexpected(lookup_failure(id, error));
}

std::expected<const Dictionary*, PdfError> Document::dictionary(ObjectId id) const {
  auto resolved = resolve(Object(id));
  if (!resolved) return std::unexpected(resolved.error());
  if (const Dictionary* dict = resolved->object->as_dictionary()) return dict;
  return std::unexpected(PdfError(fmt::format("object {} is a {}, not a Dictionary", to_string(*resolved->id),
                                              object_type_name(*resolved->object))));
}

std::expected<Resolved, PdfError> Document::resolve(const Object& object) const { return follow(object, false); }

std::expected<Resolved, PdfError> Document::resolve_or_null(const Object& object) const {
  return follow(object, true);
}

std::expected<Resolved, PdfError> Document::follow(const Object& object, bool missing_is_null) const {
  static const Object kNull;
  Resolved resolved{&object, std::nullopt};
  // Brent's cycle detection: `saved` is the id seen at the last power-of-two hop,
  // so a cycle is found within two of its lengths without remembering every id.
  std::optional<ObjectId> saved;
  std::size_t power = 1;
  std::size_t hops = 0;
  while (auto next = resolved.object->as_reference()) {
    if (saved == next) {
      return std::unexpected(PdfError(fmt::format("reference cycle through {}", to_string(*next))));
    }
    if (hops == power) {
      saved = next;
      power *= 2;
      hops = 0;
    }
    ++hops;
    std::optional<PdfError> error;
    const Object* target = lookup(*next, &error);
    if (target == nullptr && !error && missing_is_null) return Resolved{&kNull, next};
    if (target == nullptr) return std::unexpected(lookup_failure(*next, error));
    resolved = Resolved{target, next};
  }
  return resolved;
}

ObjectId Document::add(Object object) {
  ObjectId id{max_number_ + 1, 0};
  set(id, std::move(object));
  return id;
}

void Document::set(ObjectId id, Object object) {
  objects_.insert_or_assign(id, std::move(object));
  max_number_ = std::max(max_number_, id.number);
}

bool Document::remove(ObjectId id) { return objects_.erase(id) > 0; }

void Document::set_loader(std::shared_ptr<ObjectLoader> loader, std::uint32_t max_number) {
  loader_ = std::move(loader);
  max_number_ = std::max(max_number_, max_number);
}

void Document::release_loaded() const {
  if (!loader_) return;
  if (kept_.empty()) {
    objects_.clear();
  } else {
    std::erase_if(objects_, [this](const auto& entry) { return !kept_.contains(entry.first); });
  }
  loaded_bytes_ = 0;
  largest_loaded_ = 0;
}

void Document::release_loaded(ObjectId id) const {
  if (!loader_ || kept_.contains(id)) return;
  auto it = objects_.find(id);
  if (it == objects_.end()) return;
  loaded_bytes_ -= std::min(loaded_bytes_, ObjectLoader::counted_size(it->second));
  objects_.erase(it);
}

Document::ObjectTable Document::take_kept() {
  ObjectTable kept;
  for (const ObjectId id : kept_) {
    if (auto node = objects_.extract(id)) kept.insert(std::move(node));
  }
  kept_.clear();
  return kept;
}

void Document::keep_loaded(ObjectId id) const {
  if (!loader_ || !kept_.insert(id).second) return;
  if (auto it = objects_.find(id); it != objects_.end()) {
    loaded_bytes_ -= std::min(loaded_bytes_, ObjectLoader::counted_size(it->second));
  }
}

}  // namespace folv::pdf
