#include "shared_page_tree.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace folv::pdf {
namespace {

// How often a document waiting for another's walk asks its cancellation.
constexpr std::chrono::milliseconds kWalkPoll{50};

// The trees of the files read now, by identity: held by the documents, not here.
struct TreeEntry {
  std::weak_ptr<const PageTree> tree;
  bool walking = false;
};

struct TreeRegistry {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<FileIdentity, TreeEntry> entries;
};

TreeRegistry& registry() {
  static TreeRegistry trees;
  return trees;
}

// The walk of the tree of `identity` has ended with `tree` (null when it was stopped):
// the documents waiting take it, or one of them walks again.
void end_walk(TreeRegistry& trees, const FileIdentity& identity, const std::shared_ptr<const PageTree>& tree) {
  const std::lock_guard lock(trees.mutex);
  std::erase_if(trees.entries, [](const auto& held) { return !held.second.walking && held.second.tree.expired(); });
  TreeEntry& entry = trees.entries[identity];
  entry.walking = false;
  if (tree) entry.tree = tree;
  trees.changed.notify_all();
}

}  // namespace

std::shared_ptr<const PageTree> walked_page_tree(Document::ObjectTable kept, PageList pages,
                                                 std::optional<QPDFObjGen> disagreed_at) {
  std::vector<ObjectId> arrays;
  const auto drop_kids = [&arrays](Dictionary& node) {
    const Object* kids = node.get("Kids");
    if (kids == nullptr) return;
    if (auto id = kids->as_reference()) arrays.push_back(*id);
    node.remove("Kids");
  };
  for (auto& [id, object] : kept) {
    Dictionary* dict = object.as_dictionary();
    if (dict == nullptr) continue;
    drop_kids(*dict);
    Object* root = dict->get("Pages");
    if (Dictionary* direct = root != nullptr ? root->as_dictionary() : nullptr) drop_kids(*direct);
  }
  for (ObjectId id : arrays) {
    if (auto found = kept.find(id); found != kept.end() && found->second.as_array()) kept.erase(found);
  }
  return std::make_shared<const PageTree>(PageTree{std::move(kept), std::move(pages), disagreed_at});
}

std::shared_ptr<const PageTree> shared_page_tree(const FileIdentity& identity, const PageTreeWalk& walk,
                                                 const ReadCancel& cancelled) {
  TreeRegistry& trees = registry();
  std::unique_lock lock(trees.mutex);
  while (true) {
    TreeEntry& entry = trees.entries[identity];
    if (auto tree = entry.tree.lock()) return tree;
    if (!entry.walking) {
      entry.walking = true;
      break;
    }
    if (trees.changed.wait_for(lock, kWalkPoll) == std::cv_status::timeout) {
      lock.unlock();
      if (cancelled && cancelled()) return nullptr;
      lock.lock();
    }
  }
  lock.unlock();
  std::shared_ptr<const PageTree> tree;
  try {
    tree = walk();
  } catch (...) {
    end_walk(trees, identity, nullptr);
    throw;
  }
  end_walk(trees, identity, tree);
  return tree;
}

}  // namespace folv::pdf
