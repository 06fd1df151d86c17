/*
 * Checks that the shell's application context, embedded front end and resource resolver hold what
 * the program relies on. The plain tests build a context from the embedded assets or from empty
 * ones and compare it with fixed values. The fixture tests lay out a small folder tree first, then
 * pass request paths through the resolver, whose answer is a variant: an embedded asset, a file
 * path or a refusal. A gtest fixture object is made anew for each test, so the tree is never
 * shared between tests.
 */
#include <algorithm>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "folvane/platform/app_context.hpp"
#include "folvane/shell/asset_resolver.hpp"
#include "folvane/platform/frontend_assets.hpp"
#include "folvane/shell/shell_core.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;

TEST(Automation, OnlyOneTurnsItOn) {
  EXPECT_TRUE(platform::automation_enabled("1"));
  // "10" starts with the accepted text, so a check of the first character alone would fail here.
  for (const char* off : {"0", "", "true", "10"}) EXPECT_FALSE(platform::automation_enabled(off)) << off;
  EXPECT_FALSE(platform::automation_enabled(nullptr));
}

TEST(AppContext, HoldsTheMainWindowAndIdentity) {
  const AppContext context = build_app_context(embedded_frontend_assets(), {});
  EXPECT_EQ(context.product_name, "Folvane");
  EXPECT_EQ(context.identifier, "com.brenwick.folvane");
  EXPECT_EQ(context.window.label, "main");
  EXPECT_EQ(context.window.title, "Folvane");
  EXPECT_EQ(context.window.page, "index.html");
  EXPECT_EQ(std::tie(context.window.width, context.window.height), std::make_tuple(1280, 800));
  EXPECT_EQ(std::tie(context.window.min_width, context.window.min_height), std::make_tuple(1024, 640));
  EXPECT_TRUE(context.window.maximized);
  EXPECT_EQ(context.package.version, "0.5.6");
  EXPECT_EQ(context.package.package_name, "folvane");
  // Only this one directive is looked for, so the rest of the policy can change without touching
  // the test.
  EXPECT_NE(context.security.content_security_policy.find("default-src 'none'"), std::string::npos);
}

TEST(AppContext, IconMatchesItsDrawing) {
  const WindowIcon icon = build_app_context({}, {}).icon;
  // Four bytes per pixel make 1024 in all. The assertion ends the test on another size, before the
  // lambda below can index past the end.
  ASSERT_EQ(icon.rgba.size(), 16u * 16u * 4u);
  auto pixel = [&](int row, int column) {
    // Rows are stored one after another: pixel (3, 3) is number 3 * 16 + 3 = 51 and starts at byte
    // 204.
    const auto* p = &icon.rgba[static_cast<std::size_t>((row * 16 + column) * 4)];
    return std::vector<int>(p, p + 4);
  };
  EXPECT_EQ(pixel(0, 0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(3, 3), (std::vector<int>{33, 48, 161, 255}));
  EXPECT_EQ(pixel(4, 4), (std::vector<int>{15, 23, 42, 255}));
  EXPECT_EQ(pixel(9, 8), (std::vector<int>{68, 100, 244, 255}));
  EXPECT_EQ(pixel(7, 10), (std::vector<int>{29, 39, 58, 255}));
  EXPECT_EQ(pixel(4, 7), (std::vector<int>{29, 39, 58, 255}));
  EXPECT_EQ(pixel(13, 12), (std::vector<int>{0, 0, 0, 0}));
}

// Eight threads ask for the name at once and note the address they get. Each writes its own slot
// of a vector that no longer grows, so no lock is needed, and the joins come before the slots are
// read. A set of one address means they all saw the same object.
TEST(AppContext, ReleaseNameIsBuiltOnceForAllThreads) {
  std::vector<const std::string*> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &release_name(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<const std::string*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(*seen[0], "folvane@0.5.6");
}

TEST(FrontendAssets, EmbedsTheFrontEndSortedByPath) {
  const FrontendAssets assets = embedded_frontend_assets();
  EXPECT_TRUE(std::ranges::is_sorted(assets.entries(), {}, &FrontendAsset::path));
  const FrontendAsset* page = assets.find("/index.html");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->mime, "text/html");
  // The asset is raw bytes with no promise of a terminating zero, so the view takes its length
  // from the size.
  const std::string_view html(reinterpret_cast<const char*>(page->bytes.data()), page->bytes.size());
  EXPECT_NE(html.find("<title>Folvane</title>"), std::string_view::npos);
  ASSERT_NE(assets.find("/js/main.js"), nullptr);
  EXPECT_EQ(assets.find("/js/main.js")->mime, "text/javascript");
  EXPECT_EQ(assets.find("/missing.js"), nullptr);
}

class AssetResolver : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root());
    std::ofstream(root() / "sheet.png") << "png";
    std::ofstream(dir_.path() / "secret.png") << "secret";
    // By its name the link lies inside the allowed folder, while its target lies outside.
    fs::create_symlink(dir_.path() / "secret.png", root() / "link.png");
    fs::create_directories(root() / "sub");
  }
  fs::path root() const { return dir_.path() / "Folvane" / "previews"; }
  // The second allowed folder is never created, so the resolver is also run with a missing folder
  // in its list.
  AppContext context() const { return build_app_context(embedded_frontend_assets(), {root(), dir_.path() / "absent"}); }

  testing::TempDir dir_;
};

TEST_F(AssetResolver, ServesThePageAndItsAssets) {
  const AppContext app = context();
  for (std::string_view path : {"", "/", "/index.html"}) {
    const auto resource = platform::resolve_app_resource(app, path);
    ASSERT_TRUE(std::holds_alternative<const FrontendAsset*>(resource)) << path;
    EXPECT_EQ(std::get<const FrontendAsset*>(resource)->path, "/index.html");
  }
  EXPECT_TRUE(std::holds_alternative<platform::NotServed>(platform::resolve_app_resource(app, "/nothing.html")));
}

TEST_F(AssetResolver, ServesOnlyRegularFilesInsideTheAllowedFolders) {
  const AppContext app = context();
  // The absolute paths appended below bring their own leading slash, so the prefix gives up its
  // last character.
  const std::string prefix(platform::kFilePrefix.substr(0, platform::kFilePrefix.size() - 1));
  const auto served = platform::resolve_app_resource(app, prefix + (root() / "sheet.png").string());
  ASSERT_TRUE(std::holds_alternative<fs::path>(served));
  // The resolver answers with the canonical path, so the expected one is made canonical too, in
  // case the temporary folder is itself reached through a link.
  EXPECT_EQ(std::get<fs::path>(served), fs::canonical(root() / "sheet.png"));

  const fs::path refused[] = {
      dir_.path() / "secret.png",           // outside every folder
      root() / ".." / ".." / "secret.png",  // escapes by ".."
      root() / "link.png",                  // escapes by a symbolic link
      root() / "sub",                       // not a file
      root(),                               // the folder itself
      root() / "missing.png",
      "/etc/passwd",
  };
  for (const auto& path : refused) {
    EXPECT_TRUE(
        std::holds_alternative<platform::NotServed>(platform::resolve_app_resource(app, prefix + path.string())))
        << path;
  }
}

}  // namespace
}  // namespace folvane
