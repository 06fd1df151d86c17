#include "driver.hpp"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace folv::fuzz {

std::filesystem::path scratch_file(std::string_view bytes, std::string_view extension) {
  static const std::filesystem::path folder = std::filesystem::temp_directory_path();
  std::filesystem::path path = folder / fmt::format("folv-fuzz-{}{}", ::getpid(), extension);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace folv::fuzz

// The libraries' log lines are dropped: writing them would cost more than most inputs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("fuzz"));
  spdlog::set_level(spdlog::level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  folv::fuzz::fuzz_one(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
