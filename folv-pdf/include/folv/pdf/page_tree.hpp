// The pages of a document, in the order of its page tree.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>

#include "folv/pdf/document.hpp"
#include "folv/pdf/page_list.hpp"

namespace folv::pdf {

// One page as the walk of the page tree numbers it.
struct NumberedPage {
  std::uint32_t number = 0;
  ObjectId id;
  // Null for a kid that names no dictionary: it takes its number all the same.
  const Dictionary* dict = nullptr;
};

// What a walk numbered: every page, and the usable ones, those before the first kid that
// names no dictionary.
struct PageCount {
  std::uint32_t numbered = 0;
  std::uint32_t usable = 0;
};

// Given each page as it is numbered, while its dictionary is held. It may drop what the
// document read (Document::release_loaded()): the walk keeps what it still needs.
using PageVisitor = std::function<void(const Document& document, const NumberedPage& page)>;

// The page tree from the catalogue's /Pages, its /Kids walked depth first. A node is a
// dictionary with /Type /Pages, or without /Type but with /Kids; every other dictionary
// reached through /Kids is a page. A node reached twice (a cycle) is walked once, and kids
// that do not resolve to dictionaries still take their number. The walk stops once
// `max_pages` pages are numbered. A document read on demand drops each page again once it
// is numbered, so that the walk holds no more than the tree's nodes, and keeps those nodes
// with their kids (Document::keep_loaded): the pages' inherited entries are looked up on
// them, and a node of many kids is too large to be read again for each page.
PageCount walk_page_tree(const Document& document, std::uint64_t max_pages, const PageVisitor& visit);

// Page number (from 1) to the page's object id, as walk_page_tree numbers them.
std::map<std::uint32_t, ObjectId> page_map(const Document& document,
                                           std::uint64_t max_pages = std::numeric_limits<std::uint32_t>::max());

// The pages of `document` as walk_page_tree numbers them, held as one shared list.
PageList page_list(const Document& document);

}  // namespace folv::pdf
