// Field formatters: the text a record gives an overlay field becomes the printed text.
#pragma once

#include <string>
#include <string_view>

#include "folv/core/vdp_config.hpp"

namespace folv::vdp {

// `value` rewritten by `formatter`. Never fails: a value that a Number or Date formatter
// cannot read, and a date that the output pattern cannot write, come back unchanged.
//   Number       fixed decimals (the exact binary value rounded half to even), optional
//                grouping of the whole part; "NaN", "inf", "-inf" for non-finite values.
//   Date         read strictly with `input_format` (English month and weekday names),
//                written with `output_format`; date parts only (%q is the quarter).
//   PadZero      zeros in front up to `width` characters; nothing is cut.
//   PrefixSuffix the prefix, the value, the suffix.
std::string apply_formatter(const core::Formatter& formatter, std::string_view value);

}  // namespace folv::vdp
