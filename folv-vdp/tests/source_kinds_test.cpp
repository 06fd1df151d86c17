#include "folv/vdp/source_kinds.hpp"

#include <gtest/gtest.h>

namespace folv::vdp {
namespace {

// Every workbook the readers take is a workbook source, whatever the case of its name; a
// name no reader knows has no kind.
TEST(SourceKinds, EveryFileTheReadersTakeHasItsKind) {
  struct Case {
    const char* extension;
    std::optional<std::string_view> type;
  };
  for (const Case& c : {Case{"csv", "csv"}, Case{"TXT", "csv"}, Case{"tab", "tsv"}, Case{"xls", "xlsx"},
                        Case{"XLSX", "xlsx"}, Case{"xlsm", "xlsx"}, Case{"xlsb", "xlsx"}, Case{"ods", "xlsx"},
                        Case{"json", "json"}, Case{"db", "sqlite"}, Case{"sqlite3", "sqlite"},
                        Case{"pdf", std::nullopt}, Case{"", std::nullopt}}) {
    EXPECT_EQ(source_type_of_extension(c.extension), c.type) << c.extension;
  }
  for (const SourceFileKind& kind : source_file_kinds()) {
    EXPECT_EQ(source_type_of_extension(kind.extension), kind.type);
    EXPECT_EQ(core::to_json_text(kind), "{\"extension\":\"" + kind.extension + "\",\"type\":\"" + kind.type + "\"}");
  }
}

}  // namespace
}  // namespace folv::vdp
