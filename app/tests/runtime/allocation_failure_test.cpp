// Running out of memory aborts the process with the size it asked for.
#include <csignal>
#include <cstddef>
#include <limits>
#include <new>

#include <gtest/gtest.h>

namespace {

void* volatile kept = nullptr;

TEST(AllocationFailure, AbortsWithTheSizeAskedFor) {
  volatile std::size_t size = std::numeric_limits<std::size_t>::max() / 4;
  EXPECT_EXIT(kept = ::operator new(size), ::testing::KilledBySignal(SIGABRT),
              "^memory allocation of 4611686018427387903 bytes failed\n$");
  // Callers that asked for no exception still get null.
  EXPECT_EQ(::operator new(size, std::nothrow), nullptr);
}

}  // namespace
