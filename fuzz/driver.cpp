#include "driver.hpp"

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <fmt/format.h>

namespace folv::fuzz {

std::filesystem::path scratch_file(std::string_view bytes, std::string_view extension) {
  static const std::filesystem::path folder = std::filesystem::temp_directory_path();
  std::filesystem::path path = folder / fmt::format("folv-fuzz-{}{}", ::getpid(), extension);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace folv::fuzz

int main(int argc, char** argv) {
  std::string input;
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    input.assign(std::istreambuf_iterator<char>(in), {});
  } else {
    input.assign(std::istreambuf_iterator<char>(std::cin), {});
  }
  folv::fuzz::fuzz_one(input);
  return 0;
}
