/*
 * Turns the text of an update answer into a WireCheck, and a reader's failure into an UpdateError
 * through invalid_response.
 */
#include "folvane/updates/wire.hpp"

#include "folv/core/record.hpp"

namespace folvane::updates {

std::expected<WireCheck, UpdateError> read_update_answer(std::string_view body) {
  auto answer = folv::core::read_json_text<WireCheck>(body);
  if (!answer) return std::unexpected(invalid_response(answer.error().message()));
  return std::move(*answer);
}

}  // namespace folvane::updates
