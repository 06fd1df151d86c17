#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "pdf_file.hpp"
#include "folv/io/regular_file.hpp"

namespace folv::pdf {
namespace {

using testing::TempDir;

// Every reader of a whole file goes through one function: many reads' worth of bytes come
// back whole, and what is no regular file is refused without being waited on.
TEST(WholeFile, ReadsEveryByteAndRefusesWhatIsNoRegularFile) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 300'000; ++i) bytes += static_cast<char>(i * 7 % 251);
  testing::write_bytes(dir / "big", bytes);
  auto read = io::read_whole_file(dir / "big");
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, bytes);
  testing::write_bytes(dir / "empty", "");
  EXPECT_EQ(io::read_whole_file(dir / "empty").value_or("x"), "");

  auto missing = io::read_whole_file(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory");
  auto folder = io::read_whole_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().directory);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  auto fifo = io::read_whole_file(dir / "fifo");  // returns at once
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().message(), "not a regular file");
}

}  // namespace
}  // namespace folv::pdf
