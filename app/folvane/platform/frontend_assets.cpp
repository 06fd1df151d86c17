/*
 * Finds an asset by binary search, so the table must be sorted by path; without an exact match the
 * result is null.
 */
#include "folvane/platform/frontend_assets.hpp"

#include <algorithm>

namespace folvane {

const FrontendAsset* FrontendAssets::find(std::string_view path) const {
  const auto it = std::ranges::lower_bound(entries_, path, {}, &FrontendAsset::path);
  return it != entries_.end() && it->path == path ? &*it : nullptr;
}

}  // namespace folvane
