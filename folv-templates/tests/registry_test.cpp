#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "folv/templates/builtins.hpp"
#include "folv/templates/registry.hpp"
#include "folv/templates/template_info.hpp"
#include "template_fixtures.hpp"

namespace folv::templates {
namespace {

namespace fs = std::filesystem;

Template named(std::string name) {
  Template t = testing::rich_template();
  t.meta.id = core::Uuid::v4();
  t.meta.name = std::move(name);
  return t;
}

std::vector<std::string> names_of(const TemplateRegistry& registry) {
  std::vector<std::string> names;
  for (const TemplateMeta* meta : registry.list()) names.push_back(meta->name);
  return names;
}

TEST(Registry, BuiltInsComeFirstThenNamesInByteOrder) {
  TemplateRegistry registry = TemplateRegistry::with_builtins();
  std::vector<std::string> builtin_names;
  for (const Template& t : builtin_templates()) builtin_names.push_back(t.meta.name);
  std::sort(builtin_names.begin(), builtin_names.end());
  EXPECT_EQ(names_of(registry), builtin_names);

  std::vector<LoadedTemplate> user;
  for (const char* name : {"ab", "Alpha", "a", "B"}) user.push_back({named(name), std::nullopt, "/s/x"});
  ASSERT_TRUE(registry.insert_user_templates(std::move(user)));
  auto names = names_of(registry);
  ASSERT_EQ(names.size(), 38u);
  EXPECT_EQ(std::vector<std::string>(names.begin() + 34, names.end()),
            (std::vector<std::string>{"Alpha", "B", "a", "ab"}));
}

TEST(Registry, AnIdRegisteredAlreadyIsRefusedAndEveryOtherRecordIsKept) {
  TemplateRegistry registry = TemplateRegistry::with_builtins();
  Template clash = named("Clash");
  clash.meta.id = builtin_templates()[0].meta.id;
  Template twin = named("Twin");
  Template twin_again = twin;
  twin_again.meta.name = "Twin again";
  std::vector<LoadedTemplate> user{{clash, std::nullopt, "/s/clash.folvtpl"},
                                   {twin, std::nullopt, "/s/twin.folvtpl"},
                                   {twin_again, std::nullopt, "/s/twin2.folvtpl"},
                                   {named("Kept"), std::nullopt, "/s/kept.folvtpl"}};
  const auto refused = registry.insert_user_templates(std::move(user));
  ASSERT_FALSE(refused);
  EXPECT_EQ(join_template_errors(refused.error()),
            "template file /s/clash.folvtpl: invalid template: template id " + clash.meta.id.to_string() +
                " is already registered; template file /s/twin2.folvtpl: invalid template: template id " +
                twin.meta.id.to_string() + " is already registered");
  EXPECT_EQ(registry.get(clash.meta.id)->meta.name, "Blank A4");
  EXPECT_EQ(registry.get(twin.meta.id)->meta.name, "Twin");
  EXPECT_EQ(registry.list().size(), 36u);
  EXPECT_EQ(registry.get(core::Uuid::v4()), nullptr);
}

TEST(Registry, TheLoaderNamesTheArchiveThatBringsADuplicate) {
  pdf::testing::TempDir home;
  const UserFolders folders{home.path(), home.path()};
  const auto store = open_template_store(folders).value();
  Template clash = named("Clash");
  clash.meta.id = builtin_templates()[5].meta.id;
  const fs::path path = store.save(clash, std::nullopt).value();
  const auto failed = load_template_registry(folders);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Cannot load user templates: template file " + path.string() +
                                ": invalid template: template id " + clash.meta.id.to_string() +
                                " is already registered");
  EXPECT_EQ(load_template_registry({std::nullopt, std::nullopt}).error(),
            "Cannot open template store: Cannot determine user config directory");
}

TEST(TemplateInfo, TheIdTravelsAsTheUlidTextOfTheSame128Bits) {
  const core::Uuid id = *core::Uuid::parse("ffffffff-0000-4000-8000-0000000000ff");
  EXPECT_EQ(ulid_of(id).to_string(), "7ZZZZZY000800800000000007Z");
  EXPECT_EQ(uuid_of(ulid_of(id)), id);
  for (const Template& t : builtin_templates()) {
    const std::string text = template_info(t.meta).id.to_string();
    EXPECT_EQ(text.size(), 26u);
    EXPECT_LE(text[0], '7');
    EXPECT_EQ(uuid_of(*core::Ulid::parse(text)), t.meta.id);
  }
  const TemplateInfo info = template_info(builtin_templates()[1].meta);
  EXPECT_EQ(
      core::to_json_text(info).substr(34),
      R"(,"name":"2-Up A4 → A3 Saddle-Stitch","category":"2-Up Books","tags":["booklet","saddle-stitch","a3","a4"],)"
      R"("is_built_in":true,"thumbnail_path":null})");

  // As an argument: every key but thumbnail_path is required; the reader names it TemplateMeta.
  const auto read = [](std::string_view text) {
    const auto r = core::read_json<TemplateInfo>(core::parse_json(text).value());
    return r ? std::string("ok") : r.error().message();
  };
  EXPECT_EQ(read(R"({"id":"01HZX3V8Q5M2N4P6R8S0T2V4W6","name":"n","category":"c","tags":[],"is_built_in":false})"),
            "ok");
  EXPECT_EQ(read(R"({"id":"01HZX3V8Q5M2N4P6R8S0T2V4W6","name":"n","category":"c","tags":[]})"),
            "missing field `is_built_in`");
  EXPECT_EQ(read(R"(["01HZX3V8Q5M2N4P6R8S0T2V4W6","n","c",[],false])"),
            "invalid length 5, expected struct TemplateMeta with 6 elements");
  EXPECT_EQ(read("3"), "invalid type: integer `3`, expected struct TemplateMeta");
}

}  // namespace
}  // namespace folv::templates
