#include "folv/core/error.hpp"

#include <cerrno>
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
      {CoreError::io(missing), CoreError::Kind::Io, "I/O error: No such file or directory"},
      {CoreError::json(JsonError{"EOF while parsing a value", TextPosition{1, 0}}), CoreError::Kind::Json,
       "JSON error: EOF while parsing a value at line 1 column 0"},
      {CoreError::json(JsonError{"missing field `sheet`", std::nullopt}), CoreError::Kind::Json,
       "JSON error: missing field `sheet`"},
      {CoreError::planner("no cells"), CoreError::Kind::Planner, "planner: no cells"},
      {CoreError::input("a.pdf", PageRangeError::InvalidItem{"x"}), CoreError::Kind::Input,
       "input 'a.pdf': invalid page range item 'x'"},
      {CoreError::input("b.pdf", PageRangeError::OutOfRange{12, 10}), CoreError::Kind::Input,
       "input 'b.pdf': page 12 is out of range (the input has 10 pages)"},
      {CoreError::pdf("bad xref"), CoreError::Kind::Pdf, "pdf: bad xref"},
      {CoreError::validation("sheet too small"), CoreError::Kind::Validation, "validation: sheet too small"},
      {CoreError::cancelled(), CoreError::Kind::Cancelled, "cancelled"},
      {CoreError::message_error("Job not found: 01ARZ3NDEKTSV4RRFFQ69G5FAV"), CoreError::Kind::Message,
       "Job not found: 01ARZ3NDEKTSV4RRFFQ69G5FAV"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.message(), c.message);
  }
}

TEST(CoreErrorTest, KeepsItsVariantsFields) {
  const CoreError error = CoreError::input("a.pdf", PageRangeError::OutOfRange{3, 2});
  const auto* input = std::get_if<CoreError::Input>(&error.detail());
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->input, "a.pdf");
  EXPECT_EQ(input->error, PageRangeError(PageRangeError::OutOfRange{3, 2}));
  EXPECT_EQ(error, CoreError(CoreError::Input{"a.pdf", PageRangeError::OutOfRange{3, 2}}));
  EXPECT_NE(CoreError::pdf("x"), CoreError::validation("x"));
}

}  // namespace
}  // namespace folv::core
