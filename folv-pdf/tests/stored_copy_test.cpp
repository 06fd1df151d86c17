#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include "fixtures.hpp"
#include "folv/core/digest.hpp"
#include "folv/pdf/stored_copy.hpp"

namespace folv::pdf {
namespace {

using testing::TempDir;

// A copy checked once is not read again while its file is unchanged; truncated, replaced,
// or rewritten in place with its old size and modification time, it is refused, and
// passes again once its content is back.
TEST(StoredCopies, ACopyThatNoLongerHoldsItsContentIsRefused) {
  TempDir dir;
  const auto path = dir / "copy.pdf";
  const std::string content = "%PDF-1.7 the added content";
  const std::string hash = core::sha256_hex(content);
  testing::write_bytes(path, content);
  StoredCopies copies;
  ASSERT_TRUE(copies.check(path, hash));
  ASSERT_TRUE(copies.check(path, hash));

  const auto refused = [&] {
    auto checked = copies.check(path, hash);
    return !checked && checked.error().kind == StoredCopyError::Kind::Changed;
  };
  ::truncate(path.c_str(), 8);
  EXPECT_TRUE(refused()) << "truncated";

  testing::write_bytes(dir / "other.pdf", "%PDF-1.7 another content!!");
  std::filesystem::rename(dir / "other.pdf", path);
  EXPECT_TRUE(refused()) << "replaced";

  testing::write_bytes(path, content);
  ASSERT_TRUE(copies.check(path, hash));
  struct stat before {};
  ::stat(path.c_str(), &before);
  testing::write_bytes(path, "%PDF-1.7 the ADDED content");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  EXPECT_TRUE(refused()) << "rewritten under its old size and time";
  EXPECT_EQ(copies.check(path, hash).error().message("in.pdf"),
            "input in.pdf has changed in the cache since it was added; add it again");

  std::filesystem::remove(path);
  auto missing = copies.check(path, hash);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message("in.pdf"),
            "input in.pdf: its copy in the cache cannot be read (No such file or directory); add it again");
}

}  // namespace
}  // namespace folv::pdf
