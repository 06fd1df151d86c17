/*
 * Checks how the folder of ICC profiles is found. An environment variable comes first and is taken
 * as it stands, even when it is empty or names no folder. Failing that, candidates near the
 * program are tested on disk, with a relative path as the last resort.
 */
#include "folv/color/icc_dir.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "scoped_env.hpp"

namespace folv::color {
namespace {

namespace fs = std::filesystem;
using core::testing::ScopedEnv;

TEST(IccDir, TheVariableWinsUnchecked) {
  {
    ScopedEnv env("FOLVANE_ICC_DIR", "/no/such/folder");
    EXPECT_EQ(icc_dir(), fs::path("/no/such/folder"));
  }
  {
    ScopedEnv env("FOLVANE_ICC_DIR", "");
    EXPECT_EQ(icc_dir(), fs::path());
  }
  {
    ScopedEnv env("FOLVANE_ICC_DIR", std::string("bad\xFF"));
    EXPECT_EQ(icc_dir(), icc_dir_beside(fs::read_symlink("/proc/self/exe")));
  }
}

TEST(IccDir, BesideTheProgramThenItsParentThenRelative) {
  pdf::testing::TempDir dir;
  const fs::path program = dir / "app" / "bin" / "folvane";
  fs::create_directories(program.parent_path());
  EXPECT_EQ(icc_dir_beside(program), fs::path("resources/icc"));
  EXPECT_EQ(icc_dir_beside(fs::path("folvane")), fs::path("resources/icc"));

  // The candidates are created from the less preferred to the more preferred, so each new one must
  // win over what was found before.
  fs::create_directories(dir / "app" / "Resources" / "icc");
  EXPECT_EQ(icc_dir_beside(program), dir / "app" / "Resources" / "icc");

  // A file is enough for the existence test.
  fs::create_directories(program.parent_path() / "resources");
  pdf::testing::write_bytes(program.parent_path() / "resources" / "icc", "");
  EXPECT_EQ(icc_dir_beside(program), program.parent_path() / "resources" / "icc");
}

}  // namespace
}  // namespace folv::color
