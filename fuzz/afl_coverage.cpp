// Edge coverage for AFL++ from GCC's -fsanitize-coverage=trace-pc: GCC calls this at
// every basic block, and the edge between the previous block and this one (AFL's
// hash of the two addresses) is counted in AFL++'s shared map. AFL++'s own GCC plugin
// needs the exact compiler build it was made with; this needs only the runtime.
#include <cstdint>

extern "C" std::uint8_t* __afl_area_ptr;

namespace {
constexpr std::uintptr_t kMapMask = 0xFFFF;  // the 64 KiB map of AFL_MAP_SIZE
thread_local std::uintptr_t previous_block = 0;
}  // namespace

extern "C" __attribute__((no_sanitize_coverage, no_sanitize("address", "undefined"))) void
__sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::uintptr_t block = ((pc >> 4) ^ (pc << 8)) & kMapMask;
  __afl_area_ptr[block ^ previous_block]++;
  previous_block = block >> 1;
}
