// One more of the text formats of text.hpp, defined with them in text.cpp; declared
// apart so that few files depend on it.
#pragma once

#include <string>

namespace folv::core::text {

// Fixed decimals of the shortest digits that read back to the value, rounded half away
// from zero: the value as it was written, fixed_shortest(10.555, 2) == "10.56" where
// fixed gives "10.55". A negative value that rounds to zero keeps its sign.
std::string fixed_shortest(double value, int decimals);

}  // namespace folv::core::text
