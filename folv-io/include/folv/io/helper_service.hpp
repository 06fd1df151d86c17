// The helper's side of HelperProcess (folv/io/helper_process.hpp): its limits, its
// canvas and its loop of requests.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace folv::io {

// In the helper: the limits of its arguments, applied to itself. Call once its libraries
// are loaded; false when the arguments are not what HelperProcess passes.
bool apply_helper_limits(int argc, char** argv);

// In the helper: answers each request read from its socket with `answer`'s reply until
// the program closes its end. Each request's processing-time limit starts as it arrives.
template <typename Answer>
int serve_helper_requests(Answer&& answer);

// In the helper: the first `size` bytes of the canvas, grown to hold them; empty when it
// cannot be.
std::span<char> helper_canvas(std::size_t size);

// In the helper: lets the request being served take `bytes` more than the memory limit,
// for what it hands back (a canvas the program asked for). The next request starts at
// the limit again.
void allow_request_memory(std::uint64_t bytes);

// What serve_helper_requests is made of.
bool begin_helper_request();
std::expected<std::string, int> next_helper_request();
bool send_helper_reply(std::string_view reply);

template <typename Answer>
int serve_helper_requests(Answer&& answer) {
  while (true) {
    auto request = next_helper_request();
    if (!request) return request.error();
    if (!begin_helper_request()) return 1;
    if (!send_helper_reply(answer(std::string_view(*request)))) return 1;
  }
}

}  // namespace folv::io
