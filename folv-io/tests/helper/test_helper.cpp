// A helper process for the tests of HelperProcess: each request names what it does.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "folv/io/helper_service.hpp"

int main(int argc, char** argv) {
  if (!folv::io::apply_helper_limits(argc, argv)) return 2;
  return folv::io::serve_helper_requests([](std::string_view request) -> std::string {
    if (request == "abort") std::abort();
    if (request == "killed") ::kill(::getpid(), SIGKILL);
    if (request == "exit") std::exit(3);
    if (request == "spin") {
      for (volatile unsigned long i = 0;; ++i) {
      }
    }
    if (request == "sleep") std::this_thread::sleep_for(std::chrono::hours(1));
    if (request == "allocate") {
      // Far more than the tests' limit; touched, so that it is really taken.
      const std::size_t size = std::size_t{1} << 30;
      char* bytes = new char[size];
      std::memset(bytes, 1, size);
      return std::to_string(bytes[size - 1]);
    }
    if (request == "pid") return std::to_string(::getpid());
    // "hold <size>": that many bytes taken and touched for the request alone.
    // "keep <size>": the same, kept after the reply.
    if (request.starts_with("hold ") || request.starts_with("keep ")) {
      const std::size_t size = std::stoull(std::string(request.substr(5)));
      static std::vector<std::unique_ptr<char[]>> kept;
      auto bytes = std::make_unique_for_overwrite<char[]>(size);
      std::memset(bytes.get(), 1, size);
      if (request.starts_with("keep ")) kept.push_back(std::move(bytes));
      return "held";
    }
    // "canvas <size> <byte>": the canvas filled with the byte.
    if (request.starts_with("canvas ")) {
      const std::size_t size = std::stoull(std::string(request.substr(7)));
      std::span<char> canvas = folv::io::helper_canvas(size);
      if (canvas.size() != size) return "no canvas";
      std::memset(canvas.data(), request.back(), size);
      return "drawn";
    }
    return std::string(request);
  });
}
