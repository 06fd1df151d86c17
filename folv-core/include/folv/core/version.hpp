// The program's own version text, fixed when the program is built.
#pragma once

#include <string_view>

namespace folv::core {

inline constexpr std::string_view kAppVersion = "0.5.6";
// The Creator and Producer of the PDF files the program writes.
inline constexpr std::string_view kProducer = "Folvane 0.5.6";
static_assert(kProducer.ends_with(kAppVersion), "the producer names the program's version");

}  // namespace folv::core
