#include "folv/pdf/page_tree.hpp"

#include <set>
#include <vector>

#include "probed_page_list.hpp"

namespace folv::pdf {
namespace {

const Dictionary* resolve_dictionary(const Document& document, const Object* object) {
  if (object == nullptr) return nullptr;
  auto resolved = document.resolve(*object);
  return resolved ? resolved->object->as_dictionary() : nullptr;
}

bool is_page_tree_node(const Document& document, const Dictionary& dict) {
  if (const Object* type = dict.get("Type")) {
    auto resolved = document.resolve(*type);
    if (resolved && resolved->object->as_name()) return *resolved->object->as_name() == "Pages";
  }
  return dict.contains("Kids");
}

// walk_page_tree, each kid that `probe` finds to be no node numbered without being read:
// given with no dictionary, and not counted as usable.
PageCount walk(const Document& document, std::uint64_t max_pages, const PageVisitor& visit,
               const PageTreeNodeProbe& probe) {
  PageCount count;
  const Object* root_entry = document.trailer.get("Root");
  const Dictionary* catalog = resolve_dictionary(document, root_entry);
  if (catalog == nullptr) return count;
  const Object* pages_entry = catalog->get("Pages");
  const Dictionary* root = resolve_dictionary(document, pages_entry);
  if (root == nullptr) return count;

  // The nodes walked and the catalog, which are never dropped as pages whatever a kid names.
  std::set<ObjectId> walked;
  for (const Object* entry : {root_entry, pages_entry}) {
    if (auto id = entry->as_reference()) walked.insert(*id);
    if (auto resolved = document.resolve(*entry); resolved && resolved->id) walked.insert(*resolved->id);
  }
  // The stack below points into the kids of the nodes: what holds them stays loaded, the
  // catalog too when the root node is its own entry.
  if (auto resolved = document.resolve(*pages_entry); resolved && resolved->id) {
    document.keep_loaded(*resolved->id);
  } else if (auto held = document.resolve(*root_entry); held && held->id) {
    document.keep_loaded(*held->id);
  }
  // Nodes whose kids are still to be taken, with the index of the next kid.
  struct Pending {
    const Array* kids;
    std::size_t next;
  };
  std::vector<Pending> stack;
  auto push_kids = [&](const Dictionary& node) {
    const Object* kids = node.get("Kids");
    if (kids == nullptr) return;
    auto resolved = document.resolve(*kids);
    if (!resolved || !resolved->object->as_array()) return;
    if (resolved->id) document.keep_loaded(*resolved->id);
    stack.push_back({resolved->object->as_array(), 0});
  };
  push_kids(*root);
  while (!stack.empty() && count.numbered < max_pages) {
    Pending& top = stack.back();
    if (top.next == top.kids->size()) {
      stack.pop_back();
      continue;
    }
    const Object& kid = (*top.kids)[top.next++];
    auto id = kid.as_reference();
    if (!id) continue;
    if (probe && !document.objects().contains(*id) && probe(*id) == false) {
      if (visit) visit(document, NumberedPage{++count.numbered, *id, nullptr});
      continue;
    }
    auto resolved = document.resolve(kid);
    const Dictionary* dict = resolved ? resolved->object->as_dictionary() : nullptr;
    if (dict != nullptr && is_page_tree_node(document, *dict)) {
      if (walked.insert(*resolved->id).second) {
        document.keep_loaded(*resolved->id);
        push_kids(*dict);
      }
      continue;
    }
    // A broken kid still takes its page number, so readers of the page stop there
    // instead of seeing the later pages renumbered.
    const NumberedPage page{++count.numbered, dict != nullptr ? *resolved->id : *id, dict};
    if (dict != nullptr && count.usable + 1 == page.number) ++count.usable;
    if (visit) visit(document, page);
    if (dict != nullptr && !walked.contains(page.id)) document.release_loaded(page.id);
  }
  return count;
}

}  // namespace

PageCount walk_page_tree(const Document& document, std::uint64_t max_pages, const PageVisitor& visit) {
  return walk(document, max_pages, visit, {});
}

std::map<std::uint32_t, ObjectId> page_map(const Document& document, std::uint64_t max_pages) {
  std::map<std::uint32_t, ObjectId> pages;
  walk_page_tree(document, max_pages, [&pages](const Document&, const NumberedPage& page) {
    pages.emplace_hint(pages.end(), page.number, page.id);
  });
  return pages;
}

PageList page_list(const Document& document) { return page_list(document, {}); }

PageList page_list(const Document& document, const PageTreeNodeProbe& probe) {
  std::vector<ObjectId> ids;
  walk(document, std::numeric_limits<std::uint32_t>::max(),
       [&ids](const Document&, const NumberedPage& page) { ids.push_back(page.id); }, probe);
  return PageList(std::move(ids));
}

}  // namespace folv::pdf
