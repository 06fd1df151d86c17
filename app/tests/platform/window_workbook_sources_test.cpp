// Workbooks attached on the data-merge screen of the installed program with the Sheet box
// left as the page offers it: each of XLS, XLSX and ODS gives the records of its first
// sheet to the record preview and to the export. A record the export could not print is
// said on the screen before any export.
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/program_driver.hpp"
#include "platform/window_harness.hpp"
#include "temp_dir.hpp"
#include "workbook_files.hpp"
#include "xls_file.hpp"

namespace folvane::testing {
namespace {

namespace fs = std::filesystem;
namespace wb = folv::vdp::testing;

// A workbook whose first sheet, "Members", names two members under the header "name",
// and whose second sheet, "Other", holds a name that must not print.
struct Workbook {
  std::string file;
  std::vector<std::string> names;
};

// Text cells hold indices into one string table that both sheets share. Rows count from 0, and the
// table starts with the header and the second sheet's name, so name i sits in row i + 1 and points
// at string i + 2: "Carl Dahl", i = 1, is row 2, string 3.
void write_xls(const fs::path& path, const Workbook& book) {
  std::vector<std::string> strings = {"name", "Not printed"};
  std::vector<std::string> members = {wb::xls_string(0, 0, 0)};
  for (std::size_t i = 0; i < book.names.size(); ++i) {
    strings.push_back(book.names[i]);
    members.push_back(wb::xls_string(static_cast<std::uint16_t>(i + 1), 0, static_cast<std::uint32_t>(i + 2)));
  }
  // The first sheet's row count includes the header: two names give 3. Both sheets have the header
  // "name", so taking the wrong sheet would still fill the field, but with the wrong text.
  const std::vector<wb::XlsSheet> sheets = {
      {"Members", members, static_cast<std::uint32_t>(book.names.size() + 1), 1},
      {"Other", {wb::xls_string(0, 0, 0), wb::xls_string(1, 0, 1)}, 2, 1},
  };
  wb::write_xls(path.string(), wb::xls_workbook_stream(sheets, strings, false));
}

void write_xlsx(const fs::path& path, const Workbook& book) {
  std::string members = wb::row(1, wb::shared("A1", 0));
  std::vector<std::string> strings = {"name", "Not printed"};
  for (std::size_t i = 0; i < book.names.size(); ++i) {
    strings.push_back(book.names[i]);
    // One number serves as row and as string index: rows count from 1 with the header first, and
    // two strings come before the names, so the first name is cell A2 with string 2. Another
    // string put ahead of the names would break this match.
    const int r = static_cast<int>(i) + 2;
    members += wb::row(r, wb::shared(fmt::format("A{}", r), r));
  }
  wb::write_xlsx(path.string(),
                 {{"Members", members}, {"Other", wb::row(1, wb::shared("A1", 0)) + wb::row(2, wb::shared("A2", 1))}},
                 strings);
}

// Text goes straight into the cells here, so there is no string table to keep in step with the
// rows.
void write_ods(const fs::path& path, const Workbook& book) {
  std::string members = wb::ods_row(wb::ods_text("name"));
  for (const std::string& name : book.names) members += wb::ods_row(wb::ods_text(name));
  wb::write_ods(path.string(), {{"Members", members},
                                {"Other", wb::ods_row(wb::ods_text("name")) + wb::ods_row(wb::ods_text("Not printed"))}});
}

TEST(WindowWorkbookSources, EachWorkbookWithTheSheetBoxAsOfferedPrintsItsFirstSheet) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const fs::path input = dir.path() / "ticket.pdf";
  input_fixtures::write_bytes(input, pdf_of(1, 210 * kPointsPerMm, 99 * kPointsPerMm, 0, ""));
  // No name occurs in two books, so an export that still used the records of the workbook attached
  // before it fails the text search at the end.
  const Workbook books[] = {
      {"members.xls", {"Anna Berg", "Carl Dahl"}},
      {"members.xlsx", {"Eva Fors", "Gustav Holm"}},
      {"members.ods", {"Ida Jansson", "Karl Lund"}},
  };
  write_xls(dir.path() / books[0].file, books[0]);
  write_xlsx(dir.path() / books[1].file, books[1]);
  write_ods(dir.path() / books[2].file, books[2]);
  // Filled inside the session and checked after it: gtest's ASSERT macros return void and cannot
  // stand in a callback that returns a Result.
  std::vector<Json> shown;
  std::string refusal;

  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    if (auto added = add_input(session, input, "ticket.pdf (1 page)"); !added) return added;
    constexpr char kStatus[] = "#vdp > .status";
    FOLV_STEP(press(session, "#tab-vdp"));
    Result<Json> last = Json();
    for (const Workbook& book : books) {
      const fs::path source = dir.path() / book.file;
      FOLV_STEP(retype(session, "#vdp form.source input[name=source_path]", source.string()));
      FOLV_STEP(press(session, "#vdp form.source button[name=attach]"));
      // The expected line holds the full path, so the one left from the previous book cannot end
      // this wait early.
      auto attached = wait_for_data_merge(session, "the attached " + book.file, [&](const Json& merge) {
        return merge["source"] == "Data from " + source.string() + " (Workbook, its first sheet).";
      });
      if (!attached) return attached;
      // The loop variable is a reference, so its address tells the first pass from the others. The
      // field is added once and serves the later books too, since their header is also "name".
      if (&book == &books[0]) {
        FOLV_STEP(press(session, "#vdp button[name=add_field]"));
        auto added = wait_for_data_merge(session, "a new field",
                                         [](const Json& merge) { return merge["fields"].size() == 1; });
        if (!added) return added;
        FOLV_STEP(retype_kept(session, "#vdp .vdp-fields li[data-index=\"0\"] input[name=name]", "name", kStatus));
      }
      FOLV_STEP(press(session, "#vdp form.record button[name=show]"));
      auto previewed = wait_for_data_merge(session, "the first record of " + book.file, [](const Json& merge) {
        return merge["record_picture"].is_array() && merge["record_status"] == "";
      });
      if (!previewed) return previewed;
      shown.push_back(*previewed);
      // The export keeps the workbook's extension, as in members.xls.pdf; under the name
      // members.pdf the three exports would share one file.
      last = export_to(session, dir.path() / (book.file + ".pdf"), kPatience);
      if (!last || (*last)["export_status"] != "Exported to " + (dir.path() / (book.file + ".pdf")).string() + ".")
        return last;
    }
    // A cell with a line break would stop the export: the data-merge page says so first,
    // naming the record, the field and the character.
    const fs::path broken = dir.path() / "broken.ods";
    // Record 1, "Anna", can be drawn; the two paragraphs of the next cell are read as one text
    // with a line break between them, so the refusal has to point at record 2.
    wb::write_ods(broken.string(), {{"Members", wb::ods_row(wb::ods_text("name")) + wb::ods_row(wb::ods_text("Anna")) +
                                                    wb::ods_row("<table:table-cell office:value-type=\"string\">"
                                                                "<text:p>Carl</text:p><text:p>Dahl</text:p>"
                                                                "</table:table-cell>")}});
    FOLV_STEP(retype(session, "#vdp form.source input[name=source_path]", broken.string()));
    FOLV_STEP(press(session, "#vdp form.source button[name=attach]"));
    // Neither the preview nor the export button is pressed for this workbook: attaching it has to
    // be enough to bring up the text.
    auto told = wait_for_script(session, "return document.querySelector('#vdp .plan-check').textContent;",
                                "the data merge's refusal", [](const Json& text) {
                                  return text.is_string() && !text.get<std::string>().empty();
                                });
    if (!told) return told;
    refusal = told->get<std::string>();
    return last;
  });
  ASSERT_TRUE(page) << page.error();
  // A wrong export status ends the callback with a value, not an error. In the first or second
  // book this count catches it; in the third the count is already 3, and the refusal, still empty,
  // fails the next check.
  ASSERT_EQ(shown.size(), std::size(books));
  EXPECT_EQ(refusal,
            "The export would stop: VDP overlay render failed (sheet 2, Front, cell 0, record 2, command 1, field "
            "\"name\"): overlay text cannot be drawn: character '\\n' (U+000A) has no glyph in the bundled font");

  using folv::pdf::testing::quote;
  using folv::pdf::testing::run_tool;
  for (const Workbook& book : books) {
    SCOPED_TRACE(book.file);
    const fs::path output = dir.path() / (book.file + ".pdf");
    EXPECT_TRUE(qpdf_checks(output));
    const std::string text = run_tool("pdftotext " + quote(output) + " -").output;
    for (const std::string& name : book.names) EXPECT_NE(text.find(name), std::string::npos) << text;
    EXPECT_EQ(text.find("Not printed"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace folvane::testing
