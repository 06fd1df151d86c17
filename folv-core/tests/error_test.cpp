#include "folv/core/error.hpp"

#include <cerrno>
#include <expected>
#include <string_view>

#include <gtest/gtest.h>

namespace folv::core {
namespace {

TEST(CoreErrorTest, MessagesOfEveryVariant) {
  const std::error_code missing(ENOENT, std::generic_category());
  const struct {
    CoreError error;
    CoreError::Kind kind;
    std::string message;
  } cases[] = {
      {CoreError::Io{missing}, CoreError::Kind::Io, "I/O error: No such file or directory"},
      {CoreError::Json{JsonError{"EOF while parsing a value", TextPosition{1, 0}}}, CoreError::Kind::Json,
       "JSON error: EOF while parsing a value at line 1 column 0"},
      {CoreError::Json{JsonError{"missing field `sheet`", std::nullopt}}, CoreError::Kind::Json,
       "JSON error: missing field `sheet`"},
      {CoreError::Planner{"no cells"}, CoreError::Kind::Planner, "planner: no cells"},
      {CoreError::Input{"a.pdf", PageRangeError::InvalidItem{"x"}}, CoreError::Kind::Input,
       "input 'a.pdf': invalid page range item 'x'"},
      {CoreError::Input{"b.pdf", PageRangeError::OutOfRange{12, 10}}, CoreError::Kind::Input,
       "input 'b.pdf': page 12 is out of range (the input has 10 pages)"},
      {CoreError::Pdf{"bad xref"}, CoreError::Kind::Pdf, "pdf: bad xref"},
      {CoreError::Validation{"sheet too small"}, CoreError::Kind::Validation, "validation: sheet too small"},
      {CoreError::Cancelled{}, CoreError::Kind::Cancelled, "cancelled"},
      {CoreError::Message{"Job not found: 01ARZ3NDEKTSV4RRFFQ69G5FAV"}, CoreError::Kind::Message,
       "Job not found: 01ARZ3NDEKTSV4RRFFQ69G5FAV"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.message(), c.message);
  }
}

TEST(CoreErrorTest, ComesFromAVariantAsAnUnexpectedValue) {
  const auto fail = []() -> std::expected<int, CoreError> { return std::unexpected(CoreError::Pdf{"x"}); };
  const auto result = fail();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), CoreError(CoreError::Pdf{"x"}));
  EXPECT_NE(result.error(), CoreError(CoreError::Validation{"x"}));
}

}  // namespace
}  // namespace folv::core
