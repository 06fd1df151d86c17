// fmt's formatting engine is compiled once, into the fmt library, which exports it; this
// declares it extern, so that a file formatting into a buffer (every logging call, every
// format_to) calls the library's copy instead of compiling the whole engine (float and
// 128-bit integer writers included) again. Later fmt releases declare it themselves.
// Precompiled with the standard headers, and included by the logging header.
#pragma once

#include <fmt/format.h>

#if FMT_VERSION < 100000 && !defined(FMT_HEADER_ONLY)
FMT_BEGIN_NAMESPACE
namespace detail {
extern template void vformat_to<char>(buffer<char>&, basic_string_view<char>,
                                      basic_format_args<FMT_BUFFER_CONTEXT(type_identity_t<char>)>, locale_ref);
}  // namespace detail
FMT_END_NAMESPACE
#endif
