// The profiles one colour mapper has opened, by the digest of their bytes.
#pragma once

#include <cstring>
#include <expected>
#include <string_view>
#include <unordered_map>

#include "profiles/color_error.hpp"
#include "folv/core/digest.hpp"
#include "profiles/profile.hpp"

namespace folv::color {

struct Sha256Hash {
  std::size_t operator()(const core::Sha256& digest) const {
    std::size_t value;
    std::memcpy(&value, digest.data(), sizeof value);
    return value;
  }
};

// Used from one thread without a lock; grows for the mapper's lifetime and evicts nothing,
// so identical profiles embedded anywhere are parsed once.
using ProfileCache = std::unordered_map<core::Sha256, SharedProfile, Sha256Hash>;

// The cached profile for `bytes`, opened on the first request. A profile that fails to open
// is not stored, so the same bytes are tried again next time.
std::expected<SharedProfile, ColorError> cached_icc_profile(ProfileCache& cache, std::string_view bytes);

}  // namespace folv::color
