/*
 * Runs two migrations over small JSON documents and checks the result, the returned changed flag
 * and that a repeated run does nothing. Each test passes its migration and a table of before and
 * after texts to check_migration. Many rows are near misses that must come through untouched.
 */
#include "folv/core/migrate.hpp"

#include <gtest/gtest.h>

namespace folv::core {
namespace {

struct MigrationCase {
  std::string_view before;
  std::string_view after;  // the document after the migration; changed when it differs
};

// Takes the migration as a callable that edits the document in place and returns whether it
// changed anything.
template <class Migration>
void check_migration(Migration migrate, const std::vector<MigrationCase>& cases) {
  for (const auto& c : cases) {
    Json document = parse_json(c.before).value();
    bool changed = migrate(document);
    // Both sides go through the parser and writer, so escapes and spacing in the tables don't
    // affect this comparison.
    EXPECT_EQ(write_json(document), write_json(parse_json(c.after).value())) << c.before;
    // This compares the raw texts, so a row that expects no change must spell before and after
    // identically.
    EXPECT_EQ(changed, c.before != c.after) << c.before;
    // A second run finds nothing to do.
    EXPECT_FALSE(migrate(document)) << c.before;
  }
}

// Only a string that forms a valid identifier, in either case, is replaced. Profile names,
// numbers, a color that isn't an object and a document that is an array are left alone.
TEST(Migrate, OutputProfileIdentifierBecomesTheDefaultProfile) {
  check_migration(
      migrate_output_profile_id,
      {
          {R"({"color":{"mode":"Convert","output_profile":"01ARZ3NDEKTSV4RRFFQ69G5FAV"},"name":"j"})",
           R"({"color":{"mode":"Convert","output_profile":"coated-fogra39"},"name":"j"})"},
          {R"({"color":{"output_profile":"01arz3ndektsv4rrffq69g5fav"}})",
           R"({"color":{"output_profile":"coated-fogra39"}})"},
          {R"({"color":{"output_profile":"coated-fogra39"}})", R"({"color":{"output_profile":"coated-fogra39"}})"},
          {R"({"color":{"output_profile":"srgb"}})", R"({"color":{"output_profile":"srgb"}})"},
          // 26 characters that are no identifier: a U, and a first character above 7.
          {R"({"color":{"output_profile":"01ARZ3NDEKTSV4RRFFQ69G5FAU"}})",
           R"({"color":{"output_profile":"01ARZ3NDEKTSV4RRFFQ69G5FAU"}})"},
          {R"({"color":{"output_profile":"81ARZ3NDEKTSV4RRFFQ69G5FAV"}})",
           R"({"color":{"output_profile":"81ARZ3NDEKTSV4RRFFQ69G5FAV"}})"},
          {R"({"color":{"output_profile":7}})", R"({"color":{"output_profile":7}})"},
          {R"({"color":"01ARZ3NDEKTSV4RRFFQ69G5FAV"})", R"({"color":"01ARZ3NDEKTSV4RRFFQ69G5FAV"})"},
          {R"({"name":"j"})", R"({"name":"j"})"},
          {R"(["01ARZ3NDEKTSV4RRFFQ69G5FAV"])", R"(["01ARZ3NDEKTSV4RRFFQ69G5FAV"])"},
      });
}

// Whitespace around all is trimmed, including the no-break space and line separator given as JSON
// escapes, but ALL in capitals is kept. Inputs held in an object instead of an array are not
// visited.
TEST(Migrate, InputPageRangeAllBecomesEmpty) {
  check_migration(
      migrate_page_range_all,
      {
          {R"({"inputs":[{"page_range":"1-4"},{"page_range":"all","x":1},{"page_range":""}]})",
           R"({"inputs":[{"page_range":"1-4"},{"page_range":"","x":1},{"page_range":""}]})"},
          {R"({"inputs":[{"page_range":" all\t"},{"page_range":"\u00a0all\u2028"}]})",
           R"({"inputs":[{"page_range":""},{"page_range":""}]})"},
          {R"({"inputs":[{"page_range":"ALL"},{"page_range":"all x"},{"page_range":null},{},"all",[]]})",
           R"({"inputs":[{"page_range":"ALL"},{"page_range":"all x"},{"page_range":null},{},"all",[]]})"},
          {R"({"inputs":{"a":{"page_range":"all"}}})", R"({"inputs":{"a":{"page_range":"all"}}})"},
          // The job's own page range is not an input's.
          {R"({"imposition":{"page_range":"all"},"inputs":[]})", R"({"imposition":{"page_range":"all"},"inputs":[]})"},
          {R"("all")", R"("all")"},
      });
}

}  // namespace
}  // namespace folv::core
