#include "folv/core/file_name.hpp"

#include <gtest/gtest.h>

namespace folv::core {
namespace {

TEST(FileName, LastPathComponent) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"list.csv", "list.csv"},
      {"/home/u/list.csv", "list.csv"},
      {"data/sheets/list.csv/", "list.csv"},
      {"C:\\jobs\\list.csv\\", "list.csv"},
      {"inputs/x/./", "x"},
      {"a/..", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(last_path_component(path), expected) << path;
}

TEST(FileName, Extension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a.pdf", "pdf"}, {"a.b.PDF", "PDF"}, {"abc", ""}, {".pdf", ""}, {"abc.", ""}, {".", ""}, {"..", ""},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(file_extension(name), expected) << name;
}

}  // namespace
}  // namespace folv::core
