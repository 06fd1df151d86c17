/*
 * Caches the objects that page resources lead to, so forms from one source can share them. `reach`
 * walks the references through `entry` and counts walks, and `drop_unshared` uses the counts to
 * keep what several walks met. `release_read` triggers that cleanup for sources that hold too
 * much.
 */
#include "folv/sheet/pages/shared_resources.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "folv/pdf/references.hpp"
#include "folv/sheet/marks/optional_content.hpp"

namespace folv::sheet {

std::expected<SharedResources::Entry*, core::CoreError> SharedResources::entry(const pdf::Document& document,
                                                                               pdf::ObjectId id) {
  if (auto found = entries_.find(id); found != entries_.end()) return &found->second;
  // An object the file lacks is copied as the null PDF reads it as: the font of some
  // text, say, that no reader then finds.
  auto target = document.resolve_or_null(pdf::Object(id));
  if (!target) {
    return std::unexpected(core::CoreError::pdf(
        fmt::format("cannot resolve resource object {}: {}", pdf::to_string(id), target.error().text())));
  }
  // An id dropped after a single walk starts at 1, so its next walk makes 2 and the entry survives
  // the following drop.
  Entry made{std::make_shared<const pdf::Object>(*target->object), {}, walked_once_.erase(id) > 0 ? 1u : 0u};
  pdf::collect_references(*made.object, made.references);
  return &entries_.emplace(id, std::move(made)).first->second;
}

std::expected<SharedObjects, core::CoreError> SharedResources::reach(const pdf::Document& document,
                                                                     const pdf::Object& resources) {
  std::vector<pdf::ObjectId> pending;
  pdf::collect_references(resources, pending);
  std::map<pdf::ObjectId, SharedObject> reached;
  while (!pending.empty()) {
    const pdf::ObjectId id = pending.back();
    pending.pop_back();
    // Ends cycles, and counts an object once per call however often it is listed.
    if (reached.contains(id)) continue;
    auto found = entry(document, id);
    if (!found) return std::unexpected(found.error());
    ++(*found)->walks;
    reached.emplace(id, (*found)->object);
    pending.insert(pending.end(), (*found)->references.begin(), (*found)->references.end());
  }
  return SharedObjects(std::make_move_iterator(reached.begin()), std::make_move_iterator(reached.end()));
}

const std::set<pdf::ObjectId>& SharedResources::groups_not_printed(const pdf::Document& document) {
  if (!groups_not_printed_) groups_not_printed_ = sheet::groups_not_printed(document);
  return *groups_not_printed_;
}

void SharedResources::drop_unshared() {
  walked_once_.clear();
  // With 0 walks an entry goes; with 1 it goes but its id is remembered until the next drop; with
  // 2 or more it stays, its count back at 0.
  for (auto it = entries_.begin(); it != entries_.end();) {
    const std::uint32_t walks = std::exchange(it->second.walks, 0);
    if (walks == 1) walked_once_.insert(it->first);
    it = walks < 2 ? entries_.erase(it) : std::next(it);
  }
  printed_forms_.clear();
}

bool FormSources::release_read(std::size_t budget) {
  bool released = false;
  for (auto& [key, source] : documents_) {
    // With a budget of 100 and a largest object of 80 the limit is 160, so one big object alone
    // does not force a release each time.
    if (source.document.loaded_bytes() <= std::max(budget, 2 * source.document.largest_loaded())) continue;
    source.document.release_loaded();
    if (auto shared = shared_.find(key); shared != shared_.end()) shared->second.drop_unshared();
    if (auto known = default_rgb_.find(key); known != default_rgb_.end()) {
      known->second.copies.clear();
      known->second.decoded.clear();
    }
    released = true;
  }
  return released;
}

}  // namespace folv::sheet
