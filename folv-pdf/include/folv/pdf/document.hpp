// A PDF document: its numbered objects, its trailer and its version.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "folv/pdf/error.hpp"
#include "folv/pdf/object.hpp"

namespace folv::pdf {

// The end of a reference chain: the object it finally names and that object's
// id (none when the starting object was no reference).
struct Resolved {
  const Object* object = nullptr;
  std::optional<ObjectId> id;
};

class Document {
 public:
  using ObjectTable = std::map<ObjectId, Object>;

  // The file version of the header, "1.7".
  std::string version = "1.7";
  // /Root, /Info, /ID and the other document-level keys; /Size and the
  // cross-reference keys are the writer's business.
  Dictionary trailer;

  const ObjectTable& objects() const { return objects_; }
  // The highest object number used so far; new objects take the next ones.
  std::uint32_t max_number() const { return max_number_; }

  const Object* find(ObjectId id) const;
  Object* find(ObjectId id);
  // Fails with "object (5, 0) is missing".
  std::expected<const Object*, PdfError> get(ObjectId id) const;
  // The dictionary that `id` names, following references; a stream or another
  // kind fails with "object (5, 0) is a Stream, not a Dictionary".
  std::expected<const Dictionary*, PdfError> dictionary(ObjectId id) const;

  // Follows a reference, and a chain of references, to the object it finally
  // names. A missing object or a cycle in the chain fails.
  std::expected<Resolved, PdfError> resolve(const Object& object) const;

  // Stores `object` under the next free number, generation 0.
  ObjectId add(Object object);
  // Stores `object` under `id`, replacing what was there.
  void set(ObjectId id, Object object);
  bool remove(ObjectId id);

 private:
  ObjectTable objects_;
  std::uint32_t max_number_ = 0;
};

}  // namespace folv::pdf
