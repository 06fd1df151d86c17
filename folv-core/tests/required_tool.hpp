// Tests that need an outside tool (a checker, Xvfb, the page renderer) and the set-up that installs it.
#pragma once

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace folv::core::testing {

// True where the set-up has just installed every tool the tests use (scripts/test says so): there a
// missing tool is a broken installation, not a reason to skip.
inline bool tools_installed() {
  const char* value = std::getenv("FOLV_TOOLS_INSTALLED");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace folv::core::testing

// Skips the test when `available` is false, saying `what` is missing; where the set-up installed the tools
// the test fails instead, so a tool that went missing never passes as a skipped test.
#define FOLV_SKIP_WITHOUT(available, what)                        \
  if (available) {                                                \
  } else if (::folv::core::testing::tools_installed())            \
    GTEST_FAIL() << what << ", although the set-up installs it"; \
  else                                                            \
    GTEST_SKIP() << what
