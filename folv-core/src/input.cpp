#include "folv/core/input.hpp"

#include "folv/core/json.hpp"

namespace folv::core {

void serialize_id_field(std::string& out, std::string_view key, const Ulid& id) {
  append_json_string(out, key);
  out += ':';
  write_text(out, id);
}

FOLV_CODEC_INSTANTIATE(Input);
FOLV_CODEC_INSTANTIATE(InputAddReply);
FOLV_CODEC_INSTANTIATE(InputAddBatchReply);

}  // namespace folv::core
