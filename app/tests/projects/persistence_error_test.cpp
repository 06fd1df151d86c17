/*
 * Pins the wording of persistence errors and the check of a recorded SHA-256 against a file's
 * bytes. The first test compares message() with literal texts; the second tries the form of a hash
 * and then its match with content. The two meet in verify_content_hash, whose failure is itself a
 * PersistenceError and is judged by its text.
 */
#include <gtest/gtest.h>

#include "folv/core/digest.hpp"
#include "folvane/projects/content_check.hpp"
#include "folvane/projects/persistence_error.hpp"

namespace folvane {
namespace {

using E = PersistenceError;
using folv::project::ProjectError;

TEST(PersistenceError, TextsOfEveryVariant) {
  // Fields are given in the order of each struct, which the text need not follow: ShortHashClash
  // takes b.pdf first but names a.pdf first. ReadInput with a third field also names the place the
  // file was added from. The limit 536870912 is 512 MiB, and the l.csv row lies one byte above it.
  // The byte \xff in a path is not UTF-8 and is shown as the replacement character, EF BF BD.
  const std::pair<PersistenceError, std::string_view> cases[] = {
      {E::ProjectFile{ProjectError::schema_too_new(2, 1)},
       "schema version 2 is newer than this app supports (max 1); please upgrade"},
      {E::InvalidHash{"a.pdf", "ABC"}, "Input 'a.pdf' has no valid SHA-256 hash (found 'ABC'); re-import the file"},
      {E::ReadInput{"a.pdf", "Permission denied", std::nullopt},
       "Cannot read input 'a.pdf' (Permission denied); add the file to the job again"},
      {E::ReadInput{"a.pdf", "No such file or directory", "/home/u/a.pdf"},
       "Cannot read input 'a.pdf' (No such file or directory), and the file it was added from, /home/u/a.pdf, has "
       "changed or cannot be read; add the file to the job again"},
      {E::InputTooLarge{600000000, "a.pdf"},
       "Input 'a.pdf' is 600000000 bytes; a project file holds at most 536870912 bytes per file"},
      {E::DataTooLarge{536870913, "l.csv"},
       "Data file 'l.csv' is 536870913 bytes; a project file holds at most 536870912 bytes per file"},
      {E::HashMismatch{"a.pdf", "aa", "bb"},
       "Input 'a.pdf' does not match its recorded SHA-256 (expected aa, found bb)"},
      {E::InputMissing{"a.pdf", "/x/\xff.pdf"},
       "The project does not contain the input file 'a.pdf' and its original location /x/\xef\xbf\xbd.pdf is not "
       "readable"},
      {E::ReadData{"l.csv", "/d/l.csv", "Is a directory"}, "Cannot read data file 'l.csv' at /d/l.csv: Is a directory"},
      {E::DataMissing{"l.csv"},
       "The project does not contain the data file 'l.csv' and its original location is not readable"},
      {E::InvalidEntry{std::string(E::kUnsafeExtension), "inputs/ab.p df"},
       "Invalid project entry 'inputs/ab.p df': unsafe file extension"},
      {E::Write{"/c/a.pdf", "No space left on device"}, "Cannot write /c/a.pdf: No space left on device"},
      {E::PredatesJobJson{std::string(E::kManualPageAssignments)},
       "This project file predates job.json and carries manual page assignments, which cannot be loaded"},
      {E::ShortHashClash{"b.pdf", "a.pdf", "0123456789abcdef"},
       "Inputs 'a.pdf' and 'b.pdf' differ but share the short content hash 0123456789abcdef; one project file cannot "
       "hold both"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

TEST(ContentCheck, HashFormAndContent) {
  const std::string empty = folv::core::sha256_hex("");
  std::string upper = empty;
  // This digest starts with the letter e, so only the case changes and not the value.
  upper[0] = 'E';
  // A valid form has exactly 64 lower-case hex digits; the rows include 63 and 65 digits and one
  // capital.
  const std::pair<std::string, bool> forms[] = {
      {"", false}, {empty, true}, {empty.substr(1), false}, {empty + "0", false}, {upper, false}};
  for (const auto& [text, valid] : forms) EXPECT_EQ(is_sha256_hex(text), valid) << text;

  EXPECT_TRUE(verify_content_hash("e", empty, ""));
  std::string all_upper = empty;
  // std::toupper is undefined for negative values, hence the step through unsigned char.
  for (char& c : all_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The same digest in capitals is refused even though the content matches: the hashes are
  // compared as text.
  auto refused = verify_content_hash("e", all_upper, "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Input 'e' does not match its recorded SHA-256 (expected " + all_upper + ", found " + empty + ")");
}

}  // namespace
}  // namespace folvane
