// A PDF document: its numbered objects, its trailer and its version.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "folv/pdf/decode_budget.hpp"
#include "folv/pdf/error.hpp"
#include "folv/pdf/object.hpp"

namespace folv::pdf {

// The end of a reference chain: the object it finally names and that object's
// id (none when the starting object was no reference).
struct Resolved {
  const Object* object = nullptr;
  std::optional<ObjectId> id;
};

// Reads the objects of a document that is not held whole, each when it is first looked up.
class ObjectLoader {
 public:
  virtual ~ObjectLoader() = default;
  // The object stored under `id`; none when the file has no such object.
  virtual std::expected<std::optional<Object>, PdfError> load(ObjectId id) = 0;
  // Whether the reading had to recover so far: the file was damaged where it was opened
  // (its cross-reference table rebuilt, or not its own), or an object it read was (a
  // stream whose /Length is wrong).
  virtual bool recovered() const { return false; }
  // The heap bytes the loaded object takes while a document's table holds it: its node,
  // its containers, strings and stream data, as the allocator hands them out.
  static std::size_t counted_size(const Object& object);
};

class Document {
 public:
  using ObjectTable = std::map<ObjectId, Object>;

  // The file version of the header, "1.7".
  std::string version = "1.7";
  // /Root, /Info, /ID and the other document-level keys; /Size and the
  // cross-reference keys are the writer's business.
  Dictionary trailer;

  // The objects held: for a document read on demand, those looked up since the last
  // release_loaded().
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
  // The same, but a reference to an object the file lacks ends the chain at a null
  // under that id, as PDF reads it; a failed read or a cycle still fails.
  std::expected<Resolved, PdfError> resolve_or_null(const Object& object) const;

  // Stores `object` under the next free number, generation 0.
  ObjectId add(Object object);
  // Stores `object` under `id`, replacing what was there.
  void set(ObjectId id, Object object);
  bool remove(ObjectId id);

  // From now on an object the table lacks is read through `loader` when it is looked
  // up, and kept until release_loaded(); numbers up to `max_number` are the loader's.
  // Lookups then change the table, so such a document serves one thread at a time.
  void set_loader(std::shared_ptr<ObjectLoader> loader, std::uint32_t max_number);
  bool reads_on_demand() const { return loader_ != nullptr; }
  // Whether its loader's reading had to recover so far (ObjectLoader::recovered).
  bool recovered() const { return loader_ != nullptr && loader_->recovered(); }
  // Drops every object the loader read but those kept; each is read again when next
  // looked up. Every pointer into a dropped object is invalid afterwards. Nothing
  // without a loader.
  void release_loaded() const;
  // Drops the one object `id` the loader read, if it holds it and does not keep it; read
  // again when next looked up. Pointers into that object become invalid.
  void release_loaded(ObjectId id) const;
  // Keeps `id`, once read, for as long as the document lives, outside loaded_bytes():
  // for the few objects every reader passes through, such as the page tree's nodes, on
  // which each page's inherited entries are looked up. Nothing without a loader.
  void keep_loaded(ObjectId id) const;
  // The heap bytes the objects read through the loader and still held take (counted_size),
  // those kept aside.
  std::size_t loaded_bytes() const { return loaded_bytes_; }
  // The most bytes one object read through the loader took (counted_size), of what it
  // read since the last release_loaded(): an object that pages share is read again after
  // each, one shown once counts no longer.
  std::size_t largest_loaded() const { return largest_loaded_; }
  // Moves the objects kept so far (keep_loaded) out of the document, which keeps them no
  // longer: for a table that share_objects() then gives this and other documents.
  ObjectTable take_kept();
  // Objects of the file read once for every document reading it (its page tree's nodes),
  // immutable: looked up before the loader, never dropped nor counted. A look-up that may
  // change one (the non-const find) takes a copy of its own, read again once dropped.
  void share_objects(std::shared_ptr<const ObjectTable> objects) { shared_ = std::move(objects); }

  // The budget the decoded data of this document's streams counts against, shared with
  // the other documents of its export; none: each stream alone is bounded.
  void set_decode_budget(std::shared_ptr<DecodeBudget> budget) { decode_budget_ = std::move(budget); }
  const std::shared_ptr<DecodeBudget>& decode_budget() const { return decode_budget_; }

 private:
  // The object under `id`, read through the loader when neither the table nor the shared
  // objects hold it; the loader's failure goes to `error` when asked for.
  const Object* lookup(ObjectId id, std::optional<PdfError>* error) const;
  std::expected<Resolved, PdfError> follow(const Object& object, bool missing_is_null) const;
  // The shared object under `id`; null when none is shared under it.
  const Object* shared(ObjectId id) const;
  // `object` read through the loader under `id`, held and counted.
  const Object* hold_loaded(ObjectId id, Object object) const;

  // The table is filled on lookups when there is a loader.
  mutable ObjectTable objects_;
  std::uint32_t max_number_ = 0;
  std::shared_ptr<ObjectLoader> loader_;
  mutable std::size_t loaded_bytes_ = 0;
  mutable std::size_t largest_loaded_ = 0;
  mutable std::set<ObjectId> kept_;
  std::shared_ptr<const ObjectTable> shared_;
  std::shared_ptr<DecodeBudget> decode_budget_;
};

}  // namespace folv::pdf
