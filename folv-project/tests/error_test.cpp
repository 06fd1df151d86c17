/*
 * Pins the exact wording that message() gives for ProjectError values, whether they are built
 * through a factory function or straight from one of the nested variant structs.
 */
#include "folv/project/error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace folv::project {
namespace {

TEST(ProjectError, MessagesOfEveryVariant) {
  // A JsonError holding TextPosition{3, 7} ends in its line and column, while plain text given to
  // json gets the prefix and nothing more. Message adds no prefix at all.
  const std::pair<ProjectError, std::string_view> cases[] = {
      {ProjectError::io(std::error_code(ENOENT, std::generic_category())), "I/O error: No such file or directory"},
      {ProjectError::json(core::JsonError{"EOF while parsing an object", core::TextPosition{3, 7}}),
       "JSON error: EOF while parsing an object at line 3 column 7"},
      {ProjectError::json("missing field `sheet`"), "JSON error: missing field `sheet`"},
      {ProjectError::zip("invalid Zip archive: Could not find EOCD"),
       "zip error: invalid Zip archive: Could not find EOCD"},
      {ProjectError::schema_too_new(3, 1), "schema version 3 is newer than this app supports (max 1); please upgrade"},
      {ProjectError::corrupt("Missing manifest.json"), "corrupt project file: Missing manifest.json"},
      {ProjectError(ProjectError::InputNotFound{"a.pdf"}), "input not found: a.pdf"},
      {ProjectError(ProjectError::Message{"abc"}), "abc"},
  };
  for (const auto& [error, message] : cases) EXPECT_EQ(error.message(), message);
}

}  // namespace
}  // namespace folv::project
