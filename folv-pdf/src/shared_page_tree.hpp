// The page tree of a file read once for all the documents that read the file at once: an
// export's page check, its writer and its preflight each read the file on their own, and
// a flat tree of a million pages costs each of them a walk of every page and 60 MB.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "cross_reference.hpp"
#include "folv/pdf/document.hpp"
#include "folv/pdf/page_list.hpp"
#include "folv/pdf/reader.hpp"

namespace folv::pdf {

// A file's numbered pages and the tree's nodes they were numbered through, as read but for
// their lists of kids, which `pages` holds: what the pages inherit.
struct PageTree {
  Document::ObjectTable nodes;
  PageList pages;
  // Where the reading that walked the tree found the file apart from its own table (the
  // tree then is the parser's reading): every document that shares the tree reads the
  // file through the parser alone, as that reading did.
  std::optional<QPDFObjGen> disagreed_at;
};

// The tree of `pages` over the objects its walk kept (its nodes, and the catalog where the
// root node is its entry), without the nodes' /Kids and the arrays of kids stored on their
// own: a flat tree's root over a million pages takes 56 MB as objects, its pages 8 MB.
std::shared_ptr<const PageTree> walked_page_tree(Document::ObjectTable kept, PageList pages,
                                                 std::optional<QPDFObjGen> disagreed_at);

// Reads the page tree; null when the read was stopped before it was whole.
using PageTreeWalk = std::function<std::shared_ptr<const PageTree>()>;

// The page tree of the file as `identity` has it: the one held for another document of
// it, or the one `walk` reads. While another document walks it, waits for that walk,
// asking `cancelled` now and then (null once it answers true); a walk that is stopped
// leaves the tree to the next document that asks. Null when `walk` gives none.
std::shared_ptr<const PageTree> shared_page_tree(const FileIdentity& identity, const PageTreeWalk& walk,
                                                 const ReadCancel& cancelled);

}  // namespace folv::pdf
