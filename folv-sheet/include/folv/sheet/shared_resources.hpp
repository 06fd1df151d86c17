// The source objects that forms reach, each copied once and shared by every form of
// its document that uses it.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "folv/core/error.hpp"
#include "folv/pdf/document.hpp"
#include "folv/pdf/source.hpp"

namespace folv::sheet {

using SharedObject = std::shared_ptr<const pdf::Object>;
// Source objects under their source ids, ascending by id.
using SharedObjects = std::vector<std::pair<pdf::ObjectId, SharedObject>>;

// The copies made of one source document's objects. A page's walk visits each object
// it reaches by the references noted in that object's copy, so it costs the number of
// objects reached, not their size, and no object is copied twice.
class SharedResources {
 public:
  // Every indirect object `resources` reaches in `document`, the same document for every
  // call; a reference chain is stored under its first id as the object it ends at.
  std::expected<SharedObjects, core::CoreError> reach(const pdf::Document& document, const pdf::Object& resources);

 private:
  struct Entry {
    SharedObject object;
    // The ids the object names directly.
    std::vector<pdf::ObjectId> references;
  };

  std::expected<const Entry*, core::CoreError> entry(const pdf::Document& document, pdf::ObjectId id);

  std::map<pdf::ObjectId, Entry> entries_;
};

// The source documents of one export and the copies shared out of each.
class FormSources {
 public:
  explicit FormSources(pdf::SourceCache& documents) : documents_(documents) {}

  pdf::SourceCache& documents() { return documents_; }
  SharedResources& shared(const pdf::SourceKey& key) { return shared_[key]; }
  // Drops what each document read on demand holds once it counts more than `budget`,
  // with the copies shared out of it; what a form already holds stays with the form.
  void release_read(std::size_t budget);

 private:
  pdf::SourceCache& documents_;
  std::map<pdf::SourceKey, SharedResources> shared_;
};

}  // namespace folv::sheet
