// Table-driven reader tests: each case is a JSON text and what reading it gives, either
// the record written back as text or "error: " and the reader's error text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "folv/core/record.hpp"

namespace folv::core::testing {

template <class T>
std::string read_text(std::string_view json) {
  auto tree = parse_json(json);
  if (!tree) return "parse error: " + tree.error().message();
  auto r = read_json<T>(*tree);
  return r ? to_json_text(*r) : "error: " + r.error().text;
}

struct ReadCase {
  std::string_view input;
  std::string_view result;
};

template <class T>
void check_reads(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(read_text<T>(c.input), c.result) << c.input;
}

}  // namespace folv::core::testing
