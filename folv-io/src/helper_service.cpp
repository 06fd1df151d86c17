#include "folv/io/helper_service.hpp"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string_view>

#include "folv/io/helper_channel.hpp"

namespace folv::io {
namespace {

std::uint32_t request_seconds = 0;
// The address space the helper may hold, once its libraries are loaded: none, unlimited.
std::uint64_t memory_limit = 0;
// The helper's view of the canvas, and its size.
char* canvas_view = nullptr;
std::size_t canvas_viewed = 0;

// The value of `--name=value` in `argument`.
bool read_argument(std::string_view argument, std::string_view name, std::uint64_t& value) {
  if (!argument.starts_with(name)) return false;
  argument.remove_prefix(name.size());
  const auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), value);
  return error == std::errc() && end == argument.data() + argument.size();
}

// The address space the process holds now.
std::uint64_t address_space() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long long pages = 0;
  const int read = std::fscanf(statm, "%llu", &pages);
  std::fclose(statm);
  return read == 1 ? pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// Lowers the soft limit of `resource` to `value`, or to the hard limit when that is lower.
void set_soft_limit(int resource, rlim_t value) {
  rlimit limit{};
  ::getrlimit(resource, &limit);
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? value : std::min(value, limit.rlim_max);
  ::setrlimit(resource, &limit);
}

}  // namespace

bool apply_helper_limits(int argc, char** argv) {
  std::uint64_t memory = 0, seconds = 0;
  if (argc != 3 || !read_argument(argv[1], "--memory=", memory) || !read_argument(argv[2], "--seconds=", seconds) ||
      seconds == 0 || seconds > 86'400) {
    return false;
  }
  request_seconds = static_cast<std::uint32_t>(seconds);
  // An abort leaves no core file behind.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  memory_limit = address_space() + memory;
  set_soft_limit(RLIMIT_AS, memory_limit);
  return true;
}

namespace {

void drop_canvas_view() {
  if (canvas_view != nullptr) ::munmap(canvas_view, canvas_viewed);
  canvas_view = nullptr;
  canvas_viewed = 0;
}

}  // namespace

std::span<char> helper_canvas(std::size_t size) {
  // The program may have emptied the canvas since the last request: its size is looked at
  // each time, and only what lies within it is handed out.
  struct stat info {};
  if (::fstat(kHelperCanvasFd, &info) != 0) return {};
  if (static_cast<std::size_t>(info.st_size) < size && ::ftruncate(kHelperCanvasFd, static_cast<off_t>(size)) != 0)
    return {};
  if (size <= canvas_viewed) return {canvas_view, size};
  drop_canvas_view();
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, kHelperCanvasFd, 0);
  if (mapped == MAP_FAILED) return {};
  canvas_view = static_cast<char*>(mapped);
  canvas_viewed = size;
  return {canvas_view, size};
}

void allow_request_memory(std::uint64_t bytes) { set_soft_limit(RLIMIT_AS, memory_limit + bytes); }

bool begin_helper_request() {
  // A view larger than the canvas the program kept (it empties one grown for a large
  // picture) would count against the next request's limit: it goes with the canvas.
  struct stat info {};
  if (canvas_view != nullptr &&
      (::fstat(kHelperCanvasFd, &info) != 0 || static_cast<std::size_t>(info.st_size) < canvas_viewed)) {
    drop_canvas_view();
  }
  set_soft_limit(RLIMIT_AS, memory_limit);
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return false;
  const auto used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
  set_soft_limit(RLIMIT_CPU, used + request_seconds);
  return true;
}

std::expected<std::string, int> next_helper_request() {
  auto request = receive_message(kHelperSocketFd, std::uint64_t{1} << 30);
  if (!request) return std::unexpected(request.error().error == 0 ? 0 : 1);
  return std::move(*request);
}

bool send_helper_reply(std::string_view reply) { return send_message(kHelperSocketFd, reply) == 0; }

}  // namespace folv::io
