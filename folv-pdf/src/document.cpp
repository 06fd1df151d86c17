#include "folv/pdf/document.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace folv::pdf {

const Object* Document::find(ObjectId id) const {
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : &it->second;
}

Object* Document::find(ObjectId id) {
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : &it->second;
}

std::expected<const Object*, PdfError> Document::get(ObjectId id) const {
  if (const Object* object = find(id)) return object;
  return std::unexpected(PdfError(fmt::format("object {} is missing", to_string(id))));
}

std::expected<const Dictionary*, PdfError> Document::dictionary(ObjectId id) const {
  auto resolved = resolve(Object(id));
  if (!resolved) return std::unexpected(resolved.error());
  if (const Dictionary* dict = resolved->object->as_dictionary()) return dict;
  return std::unexpected(PdfError(fmt::format("object {} is a {}, not a Dictionary", to_string(*resolved->id),
                                              object_type_name(*resolved->object))));
}

std::expected<Resolved, PdfError> Document::resolve(const Object& object) const {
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
    auto target = get(*next);
    if (!target) return std::unexpected(target.error());
    resolved = Resolved{*target, next};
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

}  // namespace folv::pdf
