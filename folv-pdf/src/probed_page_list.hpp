// The pages of a document numbered without reading each page object whole.
#pragma once

#include <functional>
#include <optional>

#include "folv/pdf/document.hpp"
#include "folv/pdf/page_list.hpp"

namespace folv::pdf {

// Whether the object `id`, not read yet, is a node of the page tree; none where only
// reading it tells.
using PageTreeNodeProbe = std::function<std::optional<bool>(ObjectId id)>;

// page_list(document), a kid that `probe` finds to be no node numbered as a page without
// being read: the same list, reading only the tree's nodes and what the probe leaves.
PageList page_list(const Document& document, const PageTreeNodeProbe& probe);

}  // namespace folv::pdf
