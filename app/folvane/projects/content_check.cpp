/*
 * Checks hashes as text: one function tests the form, the other hashes the content again and
 * compares the two texts exactly.
 */
#include "folvane/projects/content_check.hpp"

#include <algorithm>

#include "folv/core/digest.hpp"

namespace folvane {

bool is_sha256_hex(std::string_view text) {
  // Without the length test an empty text would pass, since all_of holds for no characters.
  return text.size() == 64 &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::expected<void, PersistenceError> verify_content_hash(std::string_view name, std::string_view expected,
                                                          std::string_view content) {
  std::string found = folv::core::sha256_hex(content);
  if (found == expected) return {};
  return std::unexpected(PersistenceError::HashMismatch{std::string(name), std::string(expected), std::move(found)});
}

}  // namespace folvane
