#include "folv/vdp/text_source_limits.hpp"

#include <fmt/format.h>

namespace folv::vdp {

std::string TextSourceLimits::describe(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  if (bytes != 0 && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

}  // namespace folv::vdp
