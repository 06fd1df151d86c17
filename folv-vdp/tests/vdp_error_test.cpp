/*
 * Compares the text of errors made by VdpError's factory functions: other passes its detail
 * through unchanged, type_mismatch builds a sentence from the field, the expected type and the
 * actual one, and the rest put a fixed prefix, such as "CSV parse error: ", before the detail.
 */
#include "folv/vdp/vdp_error.hpp"

#include <gtest/gtest.h>

namespace folv::vdp {
namespace {

TEST(VdpError, EveryVariantShowsItsMessage) {
  const struct {
    VdpError error;
    const char* message;
  } cases[] = {
      {VdpError::io("gone"), "I/O error: gone"},
      {VdpError::csv("bad"), "CSV parse error: bad"},
      {VdpError::json("eof"), "JSON error: eof"},
      {VdpError::excel("No sheets found"), "Excel error: No sheets found"},
      {VdpError::sqlite("no such table: t"), "SQLite error: no such table: t"},
      {VdpError::regex("unbalanced"), "regex error: unbalanced"},
      {VdpError::barcode("too long"), "barcode error: too long"},
      {VdpError::field_not_found("name"), "field not found: name"},
      {VdpError::type_mismatch("qty", "number", "text"), "type mismatch for field 'qty': expected number, got text"},
      {VdpError::other("JSON array elements must be objects"), "JSON array elements must be objects"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message);
}

}  // namespace
}  // namespace folv::vdp
