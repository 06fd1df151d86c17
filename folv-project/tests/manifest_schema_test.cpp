/*
 * Follows parse_manifest from text to a Manifest or an error. The version decides the path: absent
 * or 0 leads to the legacy reader, which takes only id and name from the text and fills in the
 * rest, 1 to 3 lead to migrations and the current reader, and anything higher or not a version
 * number is refused. Most cases start from the rich manifest and alter its text or its JSON value.
 * Where a migration matters, captured log lines are compared as well as the result.
 */
#include "folv/project/manifest_schema.hpp"

#include <gtest/gtest.h>

#include "folv/project/entry_text.hpp"
#include "log_capture.hpp"
#include "rich_project.hpp"

namespace folv::project {
namespace {

using core::testing::LogCapture;

constexpr std::string_view kTarget = "folv_projectfile::manifest";

// The rich manifest's text with its schema_version value replaced by `version`, or
// without the key when `version` is empty.
std::string with_version(std::string_view version) {
  std::string text = *serialize_manifest(testing::rich_manifest());
  // The newline and two-space indent tie the match to the top level of the serialized layout. If
  // that layout or the rich manifest's version changes, find() gives npos and replace() throws, so
  // a case cannot silently run on unaltered text.
  const std::string key = "\n  \"schema_version\": 1,";
  const auto at = text.find(key);
  // An empty version removes the whole line with its comma, which leaves valid JSON.
  text.replace(at, key.size(), version.empty() ? "" : "\n  \"schema_version\": " + std::string(version) + ",");
  return text;
}

// The sheet id shows which reader ran: the current form keeps the rich manifest's sheet, while the
// legacy form makes a new sheet with a fresh id.
std::string outcome(const std::expected<Manifest, ProjectError>& r) {
  if (!r) return r.error().message();
  return r->sheet.id == testing::kSheetId ? "current" : "legacy " + r->name;
}

TEST(ParseManifest, VersionDecision) {
  // The first two cases carry every current key and are still read as legacy, so the version alone
  // decides, not the content. 4294967295 still fits u32 and counts as too new, while 4294967296
  // does not fit and is corrupt. The messages show the parsed value, not the source text: 1e0
  // appears as 1.0 and -0 as -0.0.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "legacy Brochure \"A\" \\ 2024\t\u00e9/\x01"},
      {"0", "legacy Brochure \"A\" \\ 2024\t\u00e9/\x01"},
      {"1", "current"},
      {"2", "current"},
      {"3", "current"},
      {"4", "schema version 4 is newer than this app supports (max 3); please upgrade"},
      {"4294967295", "schema version 4294967295 is newer than this app supports (max 3); please upgrade"},
      {"null", "corrupt project file: schema_version null is not a version number"},
      {"\"1\"", "corrupt project file: schema_version \"1\" is not a version number"},
      {"1.0", "corrupt project file: schema_version 1.0 is not a version number"},
      {"1e0", "corrupt project file: schema_version 1.0 is not a version number"},
      {"-1", "corrupt project file: schema_version -1 is not a version number"},
      {"-0", "corrupt project file: schema_version -0.0 is not a version number"},
      {"4294967296", "corrupt project file: schema_version 4294967296 is not a version number"},
      {"[1]", "corrupt project file: schema_version [1] is not a version number"},
  };
  for (const auto& [version, expected] : cases) {
    EXPECT_EQ(outcome(parse_manifest(with_version(version))), expected) << version;
  }
}

TEST(ParseManifest, CurrentManifestReadsUnchangedAndLogsNothing) {
  // The capture must exist before the parse, or lines logged during it would be missed.
  LogCapture log({kTarget});
  const Manifest rich = testing::rich_manifest();
  auto r = parse_manifest(*serialize_manifest(rich));
  ASSERT_TRUE(r) << r.error().message();
  // The rich manifest has version 1 and the text must match in full, so reading does not raise the
  // version to 3.
  EXPECT_EQ(core::to_json_text(*r), core::to_json_text(rich));
  EXPECT_TRUE(log.lines().empty());
}

// Each migration that changes something is logged once, with the manifest's name, or the
// empty name when it has none that is a text.
TEST(ParseManifest, MigrationsAndTheirLogLines) {
  LogCapture log({kTarget});
  auto document = core::to_json_value(testing::rich_manifest());
  document["name"] = "Flyer";
  document["color"]["output_profile"] = "01ARZ3NDEKTSV4RRFFQ69G5FAV";
  // Blanks around the word do not matter: " all\t" is cleared just like "all".
  document["inputs"][0]["page_range"] = " all\t";
  document["inputs"][1]["page_range"] = "all";
  auto r = parse_manifest(core::write_json(document));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->color.output_profile, core::OutputProfile::CoatedFogra39);
  EXPECT_EQ(r->inputs[0].page_range, "");
  EXPECT_EQ(r->inputs[1].page_range, "");
  // Two inputs were cleared but only one line is logged for them, as a migration reports once per
  // manifest and not once per input.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"Project 'Flyer': legacy ULID output profile replaced by 'coated-fogra39'",
                                      "Project 'Flyer': legacy per-input page range 'all' cleared"}));

  // The captured lines add up over parses, so they are dropped before the second one.
  log.clear();
  // The document still holds the ULID profile, because parse_manifest worked on its text.
  // Migrations run before the record is read, so the profile line is logged, with an empty name,
  // even though the number then makes the read fail.
  document["name"] = 7;
  // Neither a real range nor an empty one is legacy, so no page range line is expected this time.
  document["inputs"][0]["page_range"] = "1-2";
  document["inputs"][1]["page_range"] = "";
  EXPECT_EQ(parse_manifest(core::write_json(document)).error().message(),
            "JSON error: invalid type: integer `7`, expected a string");
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"Project '': legacy ULID output profile replaced by 'coated-fogra39'"}));
}

TEST(ParseManifest, ErrorsOfTheCurrentFormHaveNoPosition) {
  auto document = core::to_json_value(testing::rich_manifest());
  document.erase("sheet");
  EXPECT_EQ(parse_manifest(core::write_json(document)).error().message(), "JSON error: missing field `sheet`");
  // Only syntax errors carry a position here; the text has 20 characters, which gives column 20.
  EXPECT_EQ(parse_manifest("{\"schema_version\":1,").error().message(),
            "JSON error: EOF while parsing a value at line 1 column 20");
  EXPECT_EQ(parse_manifest("{\"schema_version\":1,\"id\":5").error().message(),
            "JSON error: EOF while parsing an object at line 1 column 26");
  // The trailing x is reported although most fields are missing too, since the whole text must
  // parse before any record is read. The legacy reader does the reverse with "{} x".
  EXPECT_EQ(parse_manifest("{\"schema_version\":1} x").error().message(),
            "JSON error: trailing characters at line 1 column 22");
}

// The legacy form is read from the text, so its errors carry their position and a
// repeated key is refused; the first of them in the text is reported, also where the
// text breaks off or goes on after it.
TEST(ParseManifest, LegacyForm) {
  // Columns count the characters consumed when the error is found: the value 5 in {"id":5 ends at
  // column 7, and a repeated key is reported at its closing quote, before its value. A wrong array
  // is noticed one step earlier, at column 27, just before its bracket. Other keys are skipped
  // whatever their type, as with "sheet":5, whereas a third array element counts as trailing
  // characters.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"id":"old","name":"Flyer"})", "legacy Flyer"},
      {R"({"schema_version":0,"id":"old","name":"Flyer","sheet":5})", "legacy Flyer"},
      {R"(["old","Flyer"])", "legacy Flyer"},
      {R"({"name":"Fl\u0079er \ud83d\ude00","id":"old"})", "legacy Flyer \xF0\x9F\x98\x80"},
      {"[]", "JSON error: invalid length 0, expected struct ManifestV0 with 2 elements at line 1 column 2"},
      {R"(["old","Flyer",3])", "JSON error: trailing characters at line 1 column 16"},
      {"{}", "JSON error: missing field `id` at line 1 column 2"},
      {R"({"id":5,"name":"x"})", "JSON error: invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"id":"a","name":"x","id":"b"})", "JSON error: duplicate field `id` at line 1 column 25"},
      {R"({"id": 5, "name": "n")", "JSON error: invalid type: integer `5`, expected a string at line 1 column 8"},
      {R"({"schema_version":0,"name":[1],"id":)",
       "JSON error: invalid type: sequence, expected a string at line 1 column 27"},
      {R"({"id":"a","id":"b"} x)", "JSON error: duplicate field `id` at line 1 column 14"},
      {"{} x", "JSON error: missing field `id` at line 1 column 2"},
      {R"({"id":"a","name":"x"} x)", "JSON error: trailing characters at line 1 column 23"},
      {"null", "JSON error: invalid type: null, expected struct ManifestV0 at line 1 column 4"},
      {"\"x\"", "JSON error: invalid type: string \"x\", expected struct ManifestV0 at line 1 column 3"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(parse_manifest(text)), expected) << text;
}

TEST(ParseManifest, LegacyDefaults) {
  // The same text is read twice to show what differs between reads: each one makes a new sheet id.
  auto first = parse_manifest(R"({"id":"old","name":"Flyer"})").value();
  const auto second = parse_manifest(R"({"id":"old","name":"Flyer"})").value();
  EXPECT_NE(first.sheet.id, second.sheet.id);
  // Both times come from one clock reading, held to steps of 100 nanoseconds.
  EXPECT_EQ(first.created_at, first.modified_at);
  EXPECT_EQ(first.created_at.nanos % 100, 0u);
  // The id and times change with every run, so they are set to fixed values before the full text
  // is compared.
  first.sheet.id = core::Ulid{};
  first.created_at = first.modified_at = core::UtcTime{};
  // Only id and name come from the input; the version is already 3, not 0. Lengths are in points,
  // so the A4 width is 210 × 72 / 25.4 = 595.2755905511812.
  EXPECT_EQ(core::to_json_text(first),
            R"({"schema_version":3,"app_version":"0.5.6","id":"old","name":"Flyer",)"
            R"("created_at":"1970-01-01T00:00:00Z","modified_at":"1970-01-01T00:00:00Z",)"
            R"("sheet":{"id":"00000000000000000000000000","library":"IsoA","name":"A4",)"
            R"("width_pt":595.2755905511812,"height_pt":841.8897637795277,)"
            R"("printable_margins_pt":{"top":0.0,"right":0.0,"bottom":0.0,"left":0.0},"notes":null},)"
            R"("orientation":"Auto","margins":{"top":22.67716535433071,"right":22.67716535433071,)"
            R"("bottom":22.67716535433071,"left":22.67716535433071},)"
            R"("gutter":{"h":17.007874015748033,"v":17.007874015748033},)"
            R"("bleed":{"mode":"AutoFromTrimBleedBox","manual":{"top":0.0,"right":0.0,"bottom":0.0,"left":0.0},)"
            R"("retain_trim_size":true,"auto_bleed":"None"},"duplex":null,"binding":"None",)"
            R"("creep":{"method":"None","paper_thickness_mm":0.1,"manual_total_override_mm":null},)"
            R"("imposition":{"kind":{"type":"n_up","cols":1,"rows":1,"sheet_order":[]},"overflow":"Ask",)"
            R"("page_range":"all"},)"
            R"("master_front":{"cells":[],"marks":{"cut":{"corner_marks":null,"full_sheet_lines":null,)"
            R"("inner_cell_mode":"Auto","manual_marks":[]},"registration":null,"color_bars":[],"fold":null,)"
            R"("slug":null}},"master_back":null,"back_is_derived":true,"inputs":[],"vdp":null,)"
            R"("page_assignments":[],"target_sheets":null,"printer_profile":null,)"
            R"("color":{"mode":"PassThrough","output_profile":"coated-fogra39","intent":"Relative","bpc":true,)"
            R"("tac_limit_pct":null,"convert_spots":false,"flavour":"Pdf17"},)"
            R"("preferences":{"unit":"mm","snap_to_grid":true,"grid_mm":1.0},"duplex_picked":false})");
}

}  // namespace
}  // namespace folv::project
