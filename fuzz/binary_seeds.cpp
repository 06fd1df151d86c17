// Writes the first inputs of the targets whose formats the program's own writers and the
// tests' workbook writers make best: workbooks, project and template archives, one
// subfolder per target under the folder given. A workbook input starts with the byte
// that picks its header row.
#include <filesystem>
#include <iostream>
#include <string>

#include "folv/project/project.hpp"
#include "folv/templates/archive.hpp"
#include "rich_project.hpp"
#include "source_files.hpp"
#include "template_fixtures.hpp"
#include "workbook_files.hpp"
#include "xls_file.hpp"
#include "xlsb_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace folv::vdp::testing;

// Moves the file at `made` to target/name, the workbook's header-row byte first.
void keep(const fs::path& root, std::string_view target, std::string_view name, const fs::path& made,
          bool header_byte) {
  const fs::path folder = root / target;
  fs::create_directories(folder);
  write_file((folder / name).string(), (header_byte ? std::string(1, '\0') : std::string()) + read_file(made.string()));
  fs::remove(made);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_binary_seeds FOLDER\n";
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path scratch = root / "scratch";

  write_xlsx(scratch.string(), {{"Data", row(1, shared("A1", 0) + shared("B1", 1)) + row(2, num("A2", "7") +
                                                                                            shared("B2", 2))}},
             {"name", "qty", "Ann"});
  keep(root, "xlsx", "shared", scratch, true);
  write_xlsx(scratch.string(), {{"S", row(1, num("A1", "1.5"))}, {"Chart", "", true}});
  keep(root, "xlsx", "chart", scratch, true);

  write_ods(scratch.string(), {{"Data", ods_row(ods_text("name") + ods_text("qty")) +
                                            ods_row(ods_text("Ann") + ods_float("7"))}});
  keep(root, "ods", "table", scratch, true);

  const XlsSheet sheet{"Data", {xls_string(0, 0, 0), xls_string(0, 1, 1), xls_number(1, 0, 7.5), xls_rk(1, 1, 0x3FF00000)},
                       2, 2};
  write_xls(scratch.string(), xls_workbook_stream({sheet}, {"name", "qty"}, false));
  keep(root, "xls", "cells", scratch, true);

  constexpr std::uint32_t kRk = 2, kReal = 5, kString = 6, kShared = 7;
  write_xlsb(scratch.string(),
             {{u"S", xlsb_row(0) + xlsb_cell(kShared, 0, Bytes().u32(0).out) + xlsb_cell(kString, 1, wide(u"qty")) +
                         xlsb_row(1) + xlsb_cell(kRk, 0, Bytes().u32((7u << 2) | 2).out) +
                         xlsb_cell(kReal, 1, Bytes().f64(7.25).out)}},
             {u"name"});
  keep(root, "xlsb", "cells", scratch, true);

  folv::project::Project project;
  project.manifest = folv::project::testing::rich_manifest();
  folv::project::manifest_from_job(project, folv::project::testing::rich_job());
  project.inputs["ab01"] = {"pdf", "%PDF-1.7 input bytes"};
  project.data_files["sheets/list.csv"] = "name,qty\nA,1\n";
  if (auto saved = project.save(scratch); !saved) {
    std::cerr << saved.error().message() << "\n";
    return 1;
  }
  keep(root, "project", "rich", scratch, false);

  if (auto saved = folv::templates::export_template(folv::templates::testing::rich_template(), std::string("png"),
                                                    scratch);
      !saved) {
    std::cerr << saved.error().message() << "\n";
    return 1;
  }
  keep(root, "template_archive", "rich", scratch, false);
  return 0;
}
