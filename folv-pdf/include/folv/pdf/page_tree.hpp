// The pages of a document, in the order of its page tree.
#pragma once

#include <cstdint>
#include <limits>
#include <map>

#include "folv/pdf/document.hpp"

namespace folv::pdf {

// Page number (from 1) to the page's object id: the page tree from the
// catalogue's /Pages, its /Kids walked depth first. A node is a dictionary with
// /Type /Pages, or without /Type but with /Kids; every other dictionary reached
// through /Kids is a page. A node reached twice (a cycle) is walked once, and
// kids that do not resolve to dictionaries still take their number. The walk stops once
// `max_pages` pages are numbered. A document read on demand drops each page again once
// it is numbered, so that the walk holds no more than the tree's nodes, and keeps those
// nodes (Document::keep_loaded): every page's inherited entries are looked up on them,
// and a node of many kids is too large to be read again for each page.
std::map<std::uint32_t, ObjectId> page_map(const Document& document,
                                           std::uint64_t max_pages = std::numeric_limits<std::uint32_t>::max());

// How many of `pages` (a page_map of `document`) are usable: those before the first
// that is no dictionary.
std::uint32_t usable_pages(const Document& document, const std::map<std::uint32_t, ObjectId>& pages);

}  // namespace folv::pdf
