/*
 * Writes template archives into a temporary directory and checks them from two sides: with the
 * zipinfo and unzip tools, and with import_template. Well-formed archives come from
 * export_template; contents it would not write are put together by write_archive, mostly from the
 * template's JSON parsed, edited and written again. The text from template_text() is the common
 * reference, so templates are compared as serialized text and not field by field. Each test has
 * its own TempDir and needs no file from another.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fixtures.hpp"
#include "folv/io/zip_writer.hpp"
#include "folv/templates/archive.hpp"
#include "log_capture.hpp"
#include "template_fixtures.hpp"
#include "template_json.hpp"

namespace folv::templates {
namespace {

using pdf::testing::quote;
using pdf::testing::read_bytes;
using pdf::testing::run_tool;
using pdf::testing::TempDir;
using pdf::testing::write_bytes;

// An archive holding these entries, deflated.
void write_archive(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  // The bytes go to disk only after finish(), since a ZIP's central directory follows its entries.
  // A failed ASSERT_TRUE leaves this function only, not the calling test, which then runs on
  // without the file.
  std::string archive;
  auto zip = io::ZipWriter::begin(archive);
  for (const auto& [name, bytes] : entries) ASSERT_TRUE(zip->add(name, bytes, io::ZipWriter::Method::Deflate));
  ASSERT_TRUE(zip->finish());
  write_bytes(path, archive);
}

// Serialized anew on each call, so the comparisons need rich_template() to give the same text
// every time.
std::string template_text() { return serialize_template(testing::rich_template()).value(); }

// The two exports differ only in the thumbnail argument: nullopt writes no thumbnail entry, while
// an empty string writes one of 0 bytes.
TEST(Archive, EntriesMethodsAndDatesAsZipinfoShowsThem) {
  TempDir dir;
  ASSERT_TRUE(export_template(testing::rich_template(), std::nullopt, dir / "a.folvtpl"));
  ASSERT_TRUE(export_template(testing::rich_template(), std::string(), dir / "b.folvtpl"));

  const auto plain = run_tool("zipinfo -1 " + quote(dir / "a.folvtpl"));
  EXPECT_EQ(plain.output, "template.json\n");
  const auto both = run_tool("zipinfo -v " + quote(dir / "b.folvtpl"));
  ASSERT_EQ(both.status, 0) << both.output;
  const std::string& v = both.output;
  // The verbose listing is cut where entry #2 starts, so that a line about one entry cannot
  // satisfy an expectation about the other. Both positions are asserted first because substr
  // throws when given npos as its start.
  const auto json_at = v.find("Central directory entry #1");
  const auto png_at = v.find("Central directory entry #2");
  ASSERT_NE(json_at, std::string::npos);
  ASSERT_NE(png_at, std::string::npos);
  const std::string json_entry = v.substr(json_at, png_at - json_at);
  const std::string png_entry = v.substr(png_at);
  EXPECT_NE(json_entry.find("template.json"), std::string::npos);
  EXPECT_NE(json_entry.find("compression method:                             deflated"), std::string::npos);
  // The earliest date a ZIP entry's DOS time fields can hold. It is fixed, so the time of the
  // export does not show in the archive.
  EXPECT_NE(json_entry.find("1980 Jan 1 00:00:00"), std::string::npos);
  EXPECT_NE(png_entry.find("thumbnail.png"), std::string::npos);
  EXPECT_NE(png_entry.find("compression method:                             none (stored)"), std::string::npos);
  EXPECT_NE(png_entry.find("uncompressed size:                              0 bytes"), std::string::npos);
  EXPECT_NE(png_entry.find("1980 Jan 1 00:00:00"), std::string::npos);
  EXPECT_EQ(v.find("Zip64"), std::string::npos);
  EXPECT_NE(json_entry.find("file security status:                           not encrypted"), std::string::npos);
  EXPECT_NE(png_entry.find("file security status:                           not encrypted"), std::string::npos);
  EXPECT_EQ(run_tool("zipinfo -1 " + quote(dir / "b.folvtpl")).output, "template.json\nthumbnail.png\n");

  // The entry is the template's text, byte for byte.
  const auto text = run_tool("unzip -p " + quote(dir / "a.folvtpl") + " template.json");
  EXPECT_EQ(text.output, template_text());
}

TEST(Archive, AFailedExportLeavesTheOldArchiveAndNoTemporaryFile) {
  TempDir dir;
  const auto target = dir / "t.folvtpl";
  ASSERT_TRUE(export_template(testing::rich_template(), std::string("png"), target));
  const std::string before = read_bytes(target);

  Template broken = testing::rich_template();
  // JSON has no form for NaN, so the export fails while serializing, which is why the error kind
  // is Json and not Io.
  broken.margins.top = std::nan("");
  const auto refused = export_template(broken, std::nullopt, target);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), TemplateError::Kind::Json);
  EXPECT_EQ(read_bytes(target), before);

  // The parent directory "no" does not exist, so here the template is good and creating the file
  // is what fails.
  const auto missing = export_template(testing::rich_template(), std::nullopt, dir / "no" / "t.folvtpl");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), TemplateError::Kind::Io);
  EXPECT_TRUE(missing.error().message().starts_with("I/O error: cannot create ")) << missing.error().message();

  // The one entry is t.folvtpl. A temporary file left by either failed export, or a created "no"
  // directory, would raise the count to 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A good export replaces the file.
  ASSERT_TRUE(export_template(testing::rich_template(), std::nullopt, target));
  // The bytes must differ because the first export carried a thumbnail and this one has none.
  EXPECT_NE(read_bytes(target), before);
}

TEST(Archive, ImportRoundTripsTheTemplateAndTheThumbnail) {
  TempDir dir;
  // The length is given because the literal contains a NUL: built from the bare literal, the
  // string would end after 4 bytes instead of 18.
  const std::string png("\x89PNG\0\x01 not checked", 18);
  ASSERT_TRUE(export_template(testing::rich_template(), png, dir / "t.folvtpl"));
  auto [tpl, thumbnail] = import_template(dir / "t.folvtpl").value();
  EXPECT_EQ(serialize_template(tpl).value(), template_text());
  EXPECT_EQ(thumbnail, png);

  // Other entries are ignored; without thumbnail.png there is none.
  write_archive(dir / "x.folvtpl", {{"readme.txt", "x"}, {"template.json", template_text()}});
  EXPECT_EQ(import_template(dir / "x.folvtpl").value().second, std::nullopt);
}

TEST(Archive, ImportFailures) {
  TempDir dir;
  auto document = [&] { return core::parse_json(template_text()).value(); };
  // Each edit works on a freshly parsed document, so a case differs from a valid template only in
  // what its lambda changes.
  auto text_with = [&](auto edit) {
    core::Json d = document();
    edit(d);
    return core::write_json(d);
  };
  // One byte over the limit, 67108864 + 1 = 67108865. Blanks alone are no JSON either, so the
  // expected size message also shows that the size is checked before the text is parsed.
  const std::string big(max_template_json_bytes + 1, ' ');
  const std::string big_thumbnail(max_thumbnail_bytes + 1, 'p');
  const struct {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;  // empty: the file is not a ZIP
    // Empty when the import must succeed, as with schema version 0.
    std::string expected;                                      // the error text; {} stands for the archive's path
  } cases[] = {
      {"not-a-zip", {}, "zip error: invalid Zip archive: Could not find EOCD"},
      {"no-template", {{"Template.json", template_text()}}, "invalid template: Missing 'template.json' in archive {}"},
      {"schema-2",
       {{"template.json", text_with([](auto& d) { d["meta"]["schema_version"] = 2; })}},
       "schema version 2 not supported (max 1)"},
      {"schema-text",
       {{"template.json", text_with([](auto& d) { d["meta"]["schema_version"] = "2"; })}},
       "JSON error: invalid type: string \"2\", expected u32"},
      {"schema-0", {{"template.json", text_with([](auto& d) { d["meta"]["schema_version"] = 0; })}}, ""},
      {"not-json", {{"template.json", "{"}}, "JSON error: EOF while parsing an object at line 1 column 1"},
      {"no-color",
       {{"template.json", text_with([](auto& d) { d.erase("color"); })}},
       "JSON error: missing field `color`"},
      {"not-utf8", {{"template.json", "{\"a\":\"\xff\"}"}}, "I/O error: stream did not contain valid UTF-8"},
      {"oversize",
       {{"template.json", big}},
       "invalid template: 'template.json' in archive {} is 67108865 bytes, more than 67108864"},
      {"oversize-thumbnail",
       {{"template.json", template_text()}, {"thumbnail.png", big_thumbnail}},
       "invalid template: 'thumbnail.png' in archive {} is 16777217 bytes, more than 16777216"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / (c.name + ".folvtpl");
    if (c.entries.empty()) write_bytes(path, "PK but no archive");
    else write_archive(path, c.entries);
    const auto result = import_template(path);
    std::string expected = c.expected;
    // The path is known only here, after the table is built. Rows without the placeholder skip the
    // replacement, as replace would throw at npos.
    if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, path.string());
    // A successful import counts as an empty message, so one comparison serves both outcomes.
    EXPECT_EQ(result ? std::string() : result.error().message(), expected);
  }
  // Kept out of the table because the loop writes a file for every row.
  const auto absent = import_template(dir / "absent.folvtpl");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message(), "I/O error: No such file or directory");
}

// Either entry's local header with its signature damaged: the archive does not open,
// though the thumbnail's entry is never looked at otherwise.
TEST(Archive, RefusesAnEntryWhoseLocalHeaderSignatureIsDamaged) {
  TempDir dir;
  ASSERT_TRUE(export_template(testing::rich_template(), std::string("png"), dir / "t.folvtpl"));
  const std::string saved = read_bytes(dir / "t.folvtpl");
  // Each signature found gives the offset of one local header, which is also the offset the error
  // must name. Searching on from at + 1 moves past the current match.
  for (std::size_t at = saved.find("PK\x03\x04"); at != std::string::npos; at = saved.find("PK\x03\x04", at + 1)) {
    // A new copy each round, so just one header is damaged at a time. The central directory stays
    // whole and still lists the entry.
    std::string damaged = saved;
    damaged[at + 3] = '\x05';
    write_bytes(dir / "damaged.folvtpl", damaged);
    const auto imported = import_template(dir / "damaged.folvtpl");
    ASSERT_FALSE(imported) << at;
    const std::string message = imported.error().message();
    EXPECT_TRUE(message.starts_with("zip error: invalid Zip archive: entry \"") &&
                message.ends_with(fmt::format("\" has no local header at offset {}", at)))
        << message;
  }
}

TEST(Archive, ALegacyProfileIdIsMigratedWithOneInfoLine) {
  TempDir dir;
  core::testing::LogCapture log({"folv_templates::io"});
  core::Json d = core::parse_json(template_text()).value();
  d["color"]["output_profile"] = "01HZX3V8Q5M2N4P6R8S0T2V4W6";
  d["meta"]["name"] = "Old";
  write_archive(dir / "old.folvtpl", {{"template.json", core::write_json(d)}});
  const auto imported = import_template(dir / "old.folvtpl");
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_EQ(imported->first.color.output_profile, core::OutputProfile::CoatedFogra39);
  const auto lines = log.lines();
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(), "Template 'Old': legacy ULID output profile replaced by 'coated-fogra39'"),
      1);

  // A migrated document that then fails still logs the migration, and shows "?" for a name
  // that is no text.
  log.clear();
  // The migration works on the parsed JSON before the typed reader runs, so it meets this number
  // as the name and logs "?", and only then does the reader refuse it.
  d["meta"]["name"] = 3;
  write_archive(dir / "bad.folvtpl", {{"template.json", core::write_json(d)}});
  EXPECT_EQ(import_template(dir / "bad.folvtpl").error().message(),
            "JSON error: invalid type: integer `3`, expected a string");
  // Index 1 because another line is logged ahead of the migration's after the clear.
  EXPECT_EQ(log.lines()[1], "Template '?': legacy ULID output profile replaced by 'coated-fogra39'");
}

TEST(Archive, AnArrayDocumentSkipsTheSchemaCheck) {
  TempDir dir;
  core::Json d = core::parse_json(template_text()).value();
  core::Json array = core::Json::array();
  // An array carries no field names, so a value's position alone tells the reader which field it
  // is, and this order must match the reader's. "meta" comes first, which is why the edit below
  // goes to array[0].
  for (const char* key : {"meta", "sheet", "orientation", "margins", "gutter", "bleed", "duplex", "binding", "creep",
                          "imposition", "master_front", "master_back", "back_is_derived", "color", "vdp_skeleton"})
    array.push_back(d[key]);
  array[0]["schema_version"] = 2;  // only the reader sees it, and takes any u32
  write_archive(dir / "a.folvtpl", {{"template.json", core::write_json(array)}});
  const auto imported = import_template(dir / "a.folvtpl");
  ASSERT_TRUE(imported) << imported.error().message();
  // The version comes through as 2, although the same value in an object document is refused as
  // not supported.
  EXPECT_EQ(imported->first.meta.schema_version, 2u);
}

}  // namespace
}  // namespace folv::templates
