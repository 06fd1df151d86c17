#include "svg_renderer.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "fixtures.hpp"

namespace folv::sheet {
namespace {

// The file of the loaded library that defines `symbol`.
std::filesystem::path library_of(const void* symbol) {
  Dl_info info{};
  if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

TEST(SvgRenderer, AModuleThatCannotServeIsRefusedWithTheReason) {
  pdf::testing::TempDir dir;
  pdf::testing::write_bytes(dir / "text.so", "not a library");
  const std::filesystem::path zlib = library_of(reinterpret_cast<const void*>(&zlibVersion));
  ASSERT_FALSE(zlib.empty());
  struct Case {
    std::filesystem::path file;
    std::string reason;
  };
  for (const Case& c : {Case{dir / "missing.so", "No such file"}, Case{dir / "text.so", "file too short"},
                        Case{zlib, "it has no entry point folv_svg_renderer"}}) {
    auto api = load_svg_renderer(c.file);
    ASSERT_FALSE(api.has_value()) << c.file;
    EXPECT_TRUE(api.error().starts_with("cannot load the SVG renderer")) << api.error();
    EXPECT_NE(api.error().find(c.file.string()), std::string::npos) << api.error();
    EXPECT_NE(api.error().find(c.reason), std::string::npos) << api.error();
  }
}

}  // namespace
}  // namespace folv::sheet
