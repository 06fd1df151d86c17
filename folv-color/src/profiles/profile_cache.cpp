/*
 * Looks profiles up by the SHA-256 of their bytes and parses only on a miss. Callers share
 * ownership of the cached object, so it stays valid after the cache is gone.
 */
#include "profiles/profile_cache.hpp"

namespace folv::color {

std::expected<SharedProfile, ColorError> cached_icc_profile(ProfileCache& cache, std::string_view bytes) {
  const core::Sha256 digest = core::sha256(bytes);
  if (auto found = cache.find(digest); found != cache.end()) return found->second;
  auto profile = open_icc_profile(bytes);
  if (!profile) return std::unexpected(from_core_error(profile.error()));
  auto shared = std::make_shared<const IccProfile>(std::move(*profile));
  cache.insert_or_assign(digest, shared);
  return shared;
}

}  // namespace folv::color
