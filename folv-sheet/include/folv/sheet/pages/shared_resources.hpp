// The source objects that forms reach, each copied once and shared by every form of
// its document that uses it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "folv/core/error.hpp"
#include "folv/pdf/document.hpp"
#include "folv/pdf/source.hpp"

namespace folv::sheet {

using SharedObject = std::shared_ptr<const pdf::Object>;
// Source objects under their source ids, ascending by id.
using SharedObjects = std::vector<std::pair<pdf::ObjectId, SharedObject>>;
// Changed copies of source objects by source id; null where the object stays as it is.
using ManagedCopies = std::map<pdf::ObjectId, SharedObject>;

// How content stands to DeviceRGB.
struct ContentRgbUse {
  bool device_rgb = false;      // it paints in DeviceRGB
  bool resource_names = false;  // it may name resources
};

// What add_default_rgb learnt of one source document, for its other pages.
struct DefaultRgbMemory {
  // The changed copies of source objects, by source id.
  ManagedCopies copies;
  // What the content of a page listing these content streams paints, by the streams' ids;
  // a few thousand at most.
  std::map<std::vector<pdf::ObjectId>, ContentRgbUse> contents;
  // The forms and tiling patterns whose content it read whole, which therefore decode.
  std::set<pdf::ObjectId> decoded;
};

// The copies made of one source document's objects. A page's walk visits each object
// it reaches by the references noted in that object's copy, so it costs the number of
// objects reached, not their size, and no object is copied twice.
class SharedResources {
 public:
  // Every indirect object `resources` reaches in `document`, the same document for every
  // call; a reference chain is stored under its first id as the object it ends at.
  std::expected<SharedObjects, core::CoreError> reach(const pdf::Document& document, const pdf::Object& resources);
  // The document's optional-content groups that it does not print, read once.
  const std::set<pdf::ObjectId>& groups_not_printed(const pdf::Document& document);
  // The forms of the document copied without the content it does not print, by source id.
  ManagedCopies& printed_forms() { return printed_forms_; }
  // Drops the copies that no more than one walk reached since the last call, and the
  // printed forms; the rest (a font or image that every page shows) stay for the pages to
  // come, each needing two walks again to outlast the next call, so that what is kept
  // stays bounded by what recent pages share. An object dropped after one walk that a walk
  // before the next call reaches again counts that earlier walk, so that calls made more
  // often than a shared object is shown drop it at most once.
  void drop_unshared();

 private:
  struct Entry {
    SharedObject object;
    // The ids the object names directly.
    std::vector<pdf::ObjectId> references;
    // The walks that reached the object since drop_unshared() last ran.
    std::uint32_t walks = 0;
  };

  std::expected<Entry*, core::CoreError> entry(const pdf::Document& document, pdf::ObjectId id);

  std::map<pdf::ObjectId, Entry> entries_;
  // The objects the last drop_unshared() dropped after one walk.
  std::set<pdf::ObjectId> walked_once_;
  std::optional<std::set<pdf::ObjectId>> groups_not_printed_;
  ManagedCopies printed_forms_;
};

// The source documents of one export and the copies shared out of each.
class FormSources {
 public:
  // A source PDF opened for a form stops reading once `cancelled` answers true, and
  // decodes within `budget`.
  explicit FormSources(pdf::SourceCache& documents, pdf::ReadCancel cancelled = {},
                       std::shared_ptr<pdf::DecodeBudget> budget = {})
      : documents_(documents), cancelled_(std::move(cancelled)), budget_(std::move(budget)) {}

  pdf::SourceCache& documents() { return documents_; }
  const pdf::ReadCancel& cancelled() const { return cancelled_; }
  const std::shared_ptr<pdf::DecodeBudget>& decode_budget() const { return budget_; }
  SharedResources& shared(const pdf::SourceKey& key) { return shared_[key]; }
  // What add_default_rgb learnt of the document.
  DefaultRgbMemory& default_rgb_memory(const pdf::SourceKey& key) { return default_rgb_[key]; }

  // The path a stored SVG was added from, whose folder its images lie in.
  void add_svg_origin(std::filesystem::path stored, std::filesystem::path origin) {
    svg_origins_.insert_or_assign(std::move(stored), std::move(origin));
  }
  std::optional<std::filesystem::path> svg_origin(const std::filesystem::path& stored) const {
    const auto found = svg_origins_.find(stored);
    if (found == svg_origins_.end()) return std::nullopt;
    return found->second;
  }

  // Drops what each document read on demand holds once it counts more than `budget`, or
  // than twice the largest object it read since its last drop where that is more (so that
  // an object larger than the budget that every page shows is not read again for each page),
  // with the copies out of it that its pages do not share (SharedResources::drop_unshared);
  // what a form already holds stays with the form, and what add_default_rgb learnt of its
  // content stays known. Whether any was dropped.
  bool release_read(std::size_t budget);

 private:
  pdf::SourceCache& documents_;
  pdf::ReadCancel cancelled_;
  std::shared_ptr<pdf::DecodeBudget> budget_;
  std::map<pdf::SourceKey, SharedResources> shared_;
  std::map<pdf::SourceKey, DefaultRgbMemory> default_rgb_;
  std::map<std::filesystem::path, std::filesystem::path> svg_origins_;
};

}  // namespace folv::sheet
