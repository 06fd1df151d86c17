#include <functional>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "folv/templates/builtins.hpp"
#include "template_fixtures.hpp"
#include "template_json.hpp"

namespace folv::templates {
namespace {

using core::Json;

std::string written(const Template& t) { return serialize_template(t).value(); }

Template read_back(const std::string& text) { return deserialize_template(core::parse_json(text).value()).value(); }

TEST(TemplateJson, WriteReadWriteIsByteIdenticalAndPython3AgreesOnTheKeyOrder) {
  std::vector<Template> templates = builtin_templates();
  templates.push_back(testing::rich_template());
  for (const Template& t : templates) {
    SCOPED_TRACE(t.meta.name);
    const std::string text = written(t);
    EXPECT_EQ(written(read_back(text)), text);
    EXPECT_EQ(text.front(), '{');
    EXPECT_EQ(text.back(), '}');
  }

  // An independent reader sees the keys in declaration order and the layout of the writer.
  pdf::testing::TempDir dir;
  const auto file = dir / "template.json";
  Template plain = testing::rich_template();
  plain.gutter.h = 0.5;  // python writes 0.00001 as 1e-05; every other value has one layout
  pdf::testing::write_bytes(file, written(plain));
  const auto check = pdf::testing::run_tool(
      "python3 -c 'import json,sys; t=sys.stdin.read(); d=json.loads(t); "
      "print(list(d)); print(list(d[\"meta\"])); print(json.dumps(d, indent=2, ensure_ascii=False) == t)' < " +
      pdf::testing::quote(file));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output,
            "['meta', 'sheet', 'orientation', 'margins', 'gutter', 'bleed', 'duplex', 'binding', 'creep', "
            "'imposition', 'master_front', 'master_back', 'back_is_derived', 'color', 'vdp_skeleton', 'half_form', "
            "'binding_axis', 'reading_direction', 'gripper_anchor', 'cover', 'target_sheets', 'duplex_picked']\n"
            "['id', 'schema_version', 'name', 'category', 'tags', 'description', 'icon', 'quick_layout', 'builtin']\n"
            "True\n");
}

TEST(TemplateJson, AbsentValuesAreWrittenAsNullAndEmptyListsAsBrackets) {
  Template t = testing::rich_template();
  t.meta.tags.clear();
  t.meta.description.reset();
  t.duplex.reset();
  t.master_back.reset();
  t.vdp_skeleton.reset();
  t.target_sheets.reset();
  const std::string text = written(t);
  for (std::string_view piece :
       {"\n    \"tags\": [],\n", "\n    \"description\": null,\n", "\n    \"icon\": null,\n", "\n  \"duplex\": null,\n",
        "\n  \"master_back\": null,\n", "\n  \"vdp_skeleton\": null,\n", "\n  \"target_sheets\": null,\n"}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece;
  }
  EXPECT_TRUE(text.starts_with("{\n  \"meta\": {\n    \"id\": \"0f2b6c1e-8a3d-4e5f-9a7b-1c2d3e4f5a6b\",\n"));
}

TEST(TemplateJson, TheCustomSyntaxAndAliasedPresetsAreWrittenInTheirOneForm) {
  Json document = core::parse_json(written(testing::rich_template())).value();
  document["master_front"]["marks"]["color_bars"][0]["preset_id"] = "cmyk-step";
  document["vdp_skeleton"]["placeholder_syntax"].erase("capture_regex");
  const std::string text = written(deserialize_template(document).value());
  EXPECT_NE(text.find("\"preset_id\": \"default-cmyk\""), std::string::npos);
  EXPECT_NE(text.find("\"type\": \"custom\",\n      \"left\": \"[[\",\n      \"right\": \"]]\",\n"
                      "      \"capture_regex\": null"),
            std::string::npos);
  EXPECT_NE(text.find("\"Spot\": \"01HZX3V8Q5M2N4P6R8S0T2V4W8\""), std::string::npos);
}

// Reading rules: each case edits the document of the rich template, then reads it.
TEST(TemplateJson, ReadingRules) {
  const Json base = core::parse_json(written(testing::rich_template())).value();
  Json as_array = Json::array();
  for (const char* key : {"meta",          "sheet",        "orientation",       "margins",        "gutter",
                          "bleed",         "duplex",       "binding",           "creep",          "imposition",
                          "master_front",  "master_back",  "back_is_derived",   "color",          "vdp_skeleton",
                          "half_form",     "binding_axis", "reading_direction", "gripper_anchor", "cover",
                          "target_sheets", "duplex_picked"})
    as_array.push_back(base[key]);
  auto array_of = [&](std::size_t n) {
    Json a = Json::array();
    for (std::size_t i = 0; i < n; ++i) a.push_back(i < as_array.size() ? as_array[i] : Json(nullptr));
    return a;
  };
  const std::string ok = "ok";
  const struct {
    std::function<Json()> document;
    std::string expected;  // "ok" or the error text
  } cases[] = {
      {[] { return Json::object(); }, "missing field `meta`"},
      {[&] { return array_of(0); }, "invalid length 0, expected struct Template with 22 elements"},
      {[&] { return array_of(14); }, "invalid length 14, expected struct Template with 22 elements"},
      {[&] { return array_of(15); }, ok},
      {[&] { return array_of(22); }, ok},
      {[&] { return array_of(23); }, "invalid length 23, expected fewer elements in array"},
      {[] { return Json("x"); }, "invalid type: string \"x\", expected struct Template"},
      {[] { return Json(nullptr); }, "invalid type: null, expected struct Template"},
      // Required, optional and defaulted keys.
      {[&] {
         Json d = base;
         for (auto k : {"duplex", "master_back", "vdp_skeleton", "target_sheets", "half_form", "binding_axis",
                        "reading_direction", "gripper_anchor", "cover"})
           d.erase(k);
         return d;
       },
       ok},
      {[&] {
         Json d = base;
         d.erase("back_is_derived");
         return d;
       },
       "missing field `back_is_derived`"},
      {[&] {
         Json d = base;
         d.erase("color");
         return d;
       },
       "missing field `color`"},
      {[&] {
         Json d = base;
         d["Sheet"] = d["sheet"];
         d.erase("sheet");
         return d;
       },
       "missing field `sheet`"},
      {[&] {
         Json d = base;
         d.erase("sheet");
         d["color"] = "x";
         return d;
       },
       "invalid type: string \"x\", expected struct ColorConfig"},
      {[&] {
         Json d = base;
         d["half_form"] = nullptr;
         return d;
       },
       "invalid type: null, expected string or map"},
      {[&] {
         Json d = base;
         d["cover"] = nullptr;
         return d;
       },
       "invalid type: null, expected struct CoverSpec"},
      {[&] {
         Json d = base;
         d["duplex"] = {{"ShortEdge", nullptr}};
         return d;
       },
       ok},
      {[&] {
         Json d = base;
         d["duplex"] = Json::object();
         return d;
       },
       "invalid value: map, expected map with a single key"},
      {[&] {
         Json d = base;
         d["duplex"] = "Long";
         return d;
       },
       "unknown variant `Long`, expected `LongEdge` or `ShortEdge`"},
      {[&] {
         Json d = base;
         d["target_sheets"] = 4294967295u;
         return d;
       },
       ok},
      {[&] {
         Json d = base;
         d["target_sheets"] = 4294967296u;
         return d;
       },
       "invalid value: integer `4294967296`, expected u32"},
      {[&] {
         Json d = base;
         d["target_sheets"] = -1;
         return d;
       },
       "invalid value: integer `-1`, expected u32"},
      {[&] {
         Json d = base;
         d["target_sheets"] = 2.5;
         return d;
       },
       "invalid type: floating point `2.5`, expected u32"},
      {[&] {
         Json d = base;
         d["back_is_derived"] = 1;
         return d;
       },
       "invalid type: integer `1`, expected a boolean"},
      {[&] {
         Json d = base;
         d["master_front"]["cells"][0]["rotation_deg"] = nullptr;
         return d;
       },
       "invalid type: null, expected f64"},
      // The meta.
      {[&] {
         Json d = base;
         d["meta"]["id"] = "{0F2B6C1E-8A3D-4E5F-9A7B-1C2D3E4F5A6B}";
         return d;
       },
       ok},
      {[&] {
         Json d = base;
         d["meta"]["id"] = "urn:uuid:0f2b6c1e-8a3d-4e5f-9a7b-1c2d3e4f5a6b";
         return d;
       },
       ok},
      {[&] {
         Json d = base;
         d["meta"]["id"] = "0f2b6c1e8a3d4e5f9a7b1c2d3e4f5a6b";
         return d;
       },
       ok},
      {[&] {
         Json d = base;
         d["meta"]["id"] = "";
         return d;
       },
       "UUID parsing failed: invalid length: expected length 32 for simple format, found 0"},
      {[&] {
         Json d = base;
         d["meta"]["id"] = 7;
         return d;
       },
       "invalid type: integer `7`, expected a formatted UUID string"},
      {[&] {
         Json d = base;
         d["meta"]["id"] = 5;
         d["meta"]["builtin"] = 1;
         return d;
       },
       "invalid type: integer `1`, expected a boolean"},
      {[&] {
         Json d = base;
         d["meta"].erase("name");
         d["meta"].erase("builtin");
         return d;
       },
       "missing field `name`"},
      {[&] {
         Json d = base;
         d["meta"]["tags"] = nullptr;
         return d;
       },
       "invalid type: null, expected a sequence"},
      {[&] {
         Json d = base;
         d["meta"]["tags"] = {"a", 1};
         return d;
       },
       "invalid type: integer `1`, expected a string"},
      {[&] {
         Json d = base;
         d["meta"]["description"] = 5;
         return d;
       },
       "invalid type: integer `5`, expected a string"},
      {[&] {
         Json d = base;
         d["meta"]["schema_version"] = 1.0;
         return d;
       },
       "invalid type: floating point `1.0`, expected u32"},
      {[&] {
         Json d = base;
         d["meta"] = Json::array({d["meta"]["id"], 1, "n", "c", Json::array(), nullptr, nullptr, false});
         return d;
       },
       "invalid length 8, expected struct TemplateMeta with 9 elements"},
      {[&] {
         Json d = base;
         d["meta"] = nullptr;
         return d;
       },
       "invalid type: null, expected struct TemplateMeta"},
      // The data-merge outline.
      {[&] {
         Json d = base;
         d["vdp_skeleton"].erase("counter_names");
         return d;
       },
       "missing field `counter_names`"},
      {[&] {
         Json d = base;
         d["vdp_skeleton"] = Json::object();
         return d;
       },
       "missing field `placeholder_syntax`"},
      {[&] {
         Json d = base;
         d["vdp_skeleton"] = 5;
         return d;
       },
       "invalid type: integer `5`, expected struct VdpSkeleton"},
      {[&] {
         Json d = base;
         d["vdp_skeleton"]["placeholder_syntax"] = {{"type", "preset"}, {"preset", {{"AtAt", Json::object()}}}};
         return d;
       },
       ok},
      {[&] {
         Json d = base;
         d["vdp_skeleton"]["placeholder_syntax"] = {{"type", "preset"}, {"preset", {{"AtAt", 1}}}};
         return d;
       },
       "invalid type: integer `1`, expected unit"},
      {[&] {
         Json d = base;
         d["vdp_skeleton"]["placeholder_syntax"] = {{"type", "Preset"}};
         return d;
       },
       "unknown variant `Preset`, expected `preset` or `custom`"},
      {[&] {
         Json d = base;
         d["vdp_skeleton"]["placeholder_syntax"] = Json::array({"custom", "<<", ">>"});
         return d;
       },
       "invalid length 2, expected struct variant PlaceholderSyntax::Custom with 3 elements"},
      {[&] {
         Json d = base;
         d["vdp_skeleton"]["placeholder_syntax"] = nullptr;
         return d;
       },
       "invalid type: null, expected internally tagged enum PlaceholderSyntax"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto result = deserialize_template(cases[i].document());
    EXPECT_EQ(result ? ok : result.error().message(), cases[i].expected);
  }
}

TEST(TemplateJson, LeftOffEntriesTakeTheirDefaultsAndIdsAreWrittenBackHyphenated) {
  Json document = core::parse_json(written(testing::rich_template())).value();
  for (auto key : {"duplex", "master_back", "vdp_skeleton", "target_sheets", "half_form", "binding_axis",
                   "reading_direction", "gripper_anchor", "cover"})
    document.erase(key);
  document["meta"]["id"] = "URN:uuid:0F2B6C1E-8A3D-4E5F-9A7B-1C2D3E4F5A6B";
  EXPECT_FALSE(deserialize_template(document));  // the prefix is lower case only
  document["meta"]["id"] = "{0F2B6C1E-8A3D-4E5F-9A7B-1C2D3E4F5A6B}";
  document["unknown"] = {1, 2};
  const Template t = deserialize_template(document).value();
  EXPECT_EQ(t.meta.id.to_string(), "0f2b6c1e-8a3d-4e5f-9a7b-1c2d3e4f5a6b");
  EXPECT_FALSE(t.duplex || t.master_back || t.vdp_skeleton || t.target_sheets);
  EXPECT_EQ(t.half_form, core::HalfForm::None);
  EXPECT_EQ(t.binding_axis, core::BindingAxis::Auto);
  EXPECT_EQ(t.reading_direction, core::ReadingDirection::Ltr);
  EXPECT_EQ(t.gripper_anchor, core::GripperAnchor::GripperSide);
  EXPECT_EQ(core::to_json_text(t.cover), R"({"source":"MainInput","separate_input":null,"separate_output_pdf":false,)"
                                         R"("manual_spine_mm":null,"cover_thickness_mm":0.2})");
  EXPECT_EQ(written(t).find("unknown"), std::string::npos);
}

TEST(TemplateJson, NonFiniteNumbers) {
  // An optional float that is not finite is written as null and reads back as none.
  Template t = testing::rich_template();
  t.cover.manual_spine_mm = std::numeric_limits<double>::infinity();
  t.creep.manual_total_override_mm = std::nan("");
  t.master_front.cells[0].content_scale_pct = -std::numeric_limits<double>::infinity();
  const Template back = read_back(written(t));
  EXPECT_FALSE(back.cover.manual_spine_mm || back.creep.manual_total_override_mm ||
               back.master_front.cells[0].content_scale_pct);

  // Where a number is required the file would not read back, so the writer refuses it.
  t.master_front.cells[0].rotation_deg = std::nan("");
  const auto refused = serialize_template(t);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "JSON error: cannot write the non-finite number at master_front.cells[0].rotation_deg");
}

}  // namespace
}  // namespace folv::templates
