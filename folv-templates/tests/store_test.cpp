#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "folv/templates/registry.hpp"
#include "folv/templates/store.hpp"
#include "folv/templates/template_info.hpp"
#include "template_fixtures.hpp"

namespace folv::templates {
namespace {

namespace fs = std::filesystem;
using pdf::testing::TempDir;
using pdf::testing::write_bytes;

Template user_template(std::string name) {
  Template t = testing::rich_template();
  t.meta.id = core::Uuid::v4();
  t.meta.name = std::move(name);
  return t;
}

// The names of the folder's entries in the order the listing gives them.
std::vector<fs::path> listing(const fs::path& dir) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path());
  return names;
}

struct StoreTest : ::testing::Test {
  TempDir home;
  UserFolders folders{home.path() / "config", home.path() / "data"};
  fs::path dir = home.path() / "config" / "Brenwick" / "Folvane" / "config" / "templates";
};

TEST_F(StoreTest, OpeningCreatesTheFolderAndAnEmptyStoreLoadsNothing) {
  const auto store = open_template_store(folders);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->dir(), dir);
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(store->load_all().value().empty());

  for (const UserFolders& missing : {UserFolders{std::nullopt, home.path()}, UserFolders{home.path(), std::nullopt}}) {
    const auto refused = open_template_store(missing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Cannot determine user config directory");
  }
  // A path that cannot be made.
  write_bytes(home / "file", "x");
  EXPECT_EQ(ensure_template_dir(home / "file" / "templates").error().kind(), TemplateError::Kind::Io);
}

TEST_F(StoreTest, SavingNamesTheArchiveAfterTheIdAndReplacesIt) {
  const auto store = open_template_store(folders).value();
  Template t = user_template("First");
  const fs::path path = store.save(t, std::nullopt).value();
  EXPECT_EQ(path, dir / (t.meta.id.to_string() + ".folvtpl"));
  t.meta.name = "Renamed";
  EXPECT_EQ(store.save(t, std::nullopt).value(), path);
  ASSERT_TRUE(store.save(user_template("Second"), std::nullopt));

  const auto loaded = store.load_all().value();
  ASSERT_EQ(loaded.size(), 2u);
  std::vector<std::string> names{loaded[0].tpl.meta.name, loaded[1].tpl.meta.name};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Renamed", "Second"}));
}

TEST_F(StoreTest, OnlyExactlyNamedArchivesAreRead) {
  const auto store = open_template_store(folders).value();
  const fs::path good = store.save(user_template("Good"), std::string("png")).value();
  for (const char* skipped : {"notes.txt", "UPPER.FOLVTPL", "upper.Folvtpl", ".folvtpl", "left.folvtpl.tmp", "plain"})
    write_bytes(dir / skipped, "not an archive");
  const auto loaded = store.load_all().value();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].path, good);
  EXPECT_EQ(loaded[0].thumbnail, "png");
}

TEST_F(StoreTest, BadArchivesAreAllReportedInListingOrderAndNothingIsLoaded) {
  const auto store = open_template_store(folders).value();
  ASSERT_TRUE(store.save(user_template("Good"), std::nullopt));
  fs::create_directory(dir / "x.folvtpl");
  write_bytes(dir / "broken.folvtpl", "PK");

  const auto failed = store.load_all();
  ASSERT_FALSE(failed);
  std::vector<std::string> expected;
  for (const fs::path& path : listing(dir)) {
    if (path.filename() == "x.folvtpl" || path.filename() == "broken.folvtpl")
      expected.push_back("template file " + path.string() + ": zip error: ");
  }
  ASSERT_EQ(failed.error().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(failed.error()[i].kind(), TemplateError::Kind::File);
    EXPECT_TRUE(failed.error()[i].message().starts_with(expected[i])) << failed.error()[i].message();
  }

  // The registry's loader reports them together, and lists nothing.
  const auto registry = load_template_registry(folders);
  ASSERT_FALSE(registry);
  EXPECT_EQ(registry.error(), "Cannot load user templates: " + join_template_errors(failed.error()));
  EXPECT_NE(registry.error().find("; template file "), std::string::npos);
}

TEST_F(StoreTest, AFifoNamedLikeAnArchiveIsRefusedWithoutWaitingForAWriter) {
  const auto store = open_template_store(folders).value();
  const fs::path fifo = dir / "pipe.folvtpl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto failed = store.load_all();
  ASSERT_FALSE(failed);
  ASSERT_EQ(failed.error().size(), 1u);
  EXPECT_EQ(failed.error()[0].message(), "template file " + fifo.string() + ": I/O error: not a regular file");
}

TEST_F(StoreTest, AnUnlistableFolderIsOneReadDirError) {
  write_bytes(home / "not-a-folder", "x");
  const auto store = ensure_template_dir(home / "not-a-folder").value();  // exists: used as it is
  const auto failed = store.load_all();
  ASSERT_FALSE(failed);
  ASSERT_EQ(failed.error().size(), 1u);
  EXPECT_EQ(failed.error()[0].message(),
            "cannot read template directory " + (home / "not-a-folder").string() + ": Not a directory");
}

TEST(TemplateErrorText, NestedAndPlainForms) {
  EXPECT_EQ(TemplateError::unsupported_schema(2, 1).message(), "schema version 2 not supported (max 1)");
  EXPECT_EQ(TemplateError::message_only("Just this").message(), "Just this");
  EXPECT_EQ(
      TemplateError::file("/s/a.folvtpl", TemplateError::invalid("Missing 'template.json' in archive /s/a.folvtpl"))
          .message(),
      "template file /s/a.folvtpl: invalid template: Missing 'template.json' in archive /s/a.folvtpl");
  EXPECT_EQ(TemplateError::file("/s/\xff.folvtpl", TemplateError::zip("Read error")).message(),
            "template file /s/\xEF\xBF\xBD.folvtpl: zip error: Read error");
  EXPECT_EQ(join_template_errors({}), "");
}

}  // namespace
}  // namespace folv::templates
