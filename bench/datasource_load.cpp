// Loading a 100,000-row data source from CSV and from XLSX: rows per second, and the
// peak resident size of the process after the load (which stays within a small multiple
// of the dataset itself; the files are streamed).
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "folv/vdp/datasource.hpp"

namespace {

// Data rows without the header. The writers, the record check and the rate all use it, so they
// stay in step.
constexpr int kRows = 100'000;

// The process id in the name keeps benchmarks running at the same time from overwriting each
// other's files.
std::filesystem::path scratch(const char* name) {
  return std::filesystem::temp_directory_path() / fmt::format("folv-bench-{}-{}", ::getpid(), name);
}

std::string csv_file() {
  const auto path = scratch("rows.csv");
  std::ofstream out(path, std::ios::binary);
  out << "id,name,qty,price,code\n";
  // Row 1234 reads "1234,Person 1234,2,1234.25,00234". The last field has leading zeros, which a
  // reader that took it for a number would lose.
  for (int i = 0; i < kRows; ++i) out << fmt::format("{},Person {},{},{}.25,00{}\n", i, i, i % 7, i, i % 1000);
  return path.string();
}

std::string xlsx_file() {
  const auto path = scratch("rows.xlsx");
  std::string sheet =
      R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>id</t></is></c><c r="B1" t="inlineStr"><is><t>name</t></is></c>)"
      R"(<c r="C1" t="inlineStr"><is><t>qty</t></is></c><c r="D1" t="inlineStr"><is><t>price</t></is></c></row>)";
  for (int i = 0; i < kRows; ++i) {
    // Argument 0 is the sheet row, 1 the record and 2 the quantity. Rows count from 1 and the
    // header takes the first, so record 0 lands in row 2, cells A2 to D2.
    sheet +=
        fmt::format(R"(<row r="{0}"><c r="A{0}"><v>{1}</v></c><c r="B{0}" t="inlineStr"><is><t>Person {1}</t></is></c>)"
                    R"(<c r="C{0}"><v>{2}</v></c><c r="D{0}"><v>{1}.25</v></c></row>)",
                    i + 2, i, i % 7);
  }
  sheet += "</sheetData></worksheet>";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::pair<std::string, std::string> entries[] = {
      {"xl/workbook.xml",
       fmt::format(R"(<workbook xmlns:r="{}"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)",
                   rel)},
      {"xl/_rels/workbook.xml.rels",
       fmt::format(
           R"(<Relationships><Relationship Id="rId1" Type="{}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)",
           rel)},
      {"xl/worksheets/sheet1.xml", sheet},
  };
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [name, content] : entries) {
    // The final argument of zip_source_buffer hands the copy to libzip, which releases it with
    // free(), so it has to come from malloc. libzip reads the buffers only in zip_close, so they
    // must stay valid until then.
    void* copy = std::malloc(content.size());
    std::memcpy(copy, content.data(), content.size());
    zip_file_add(zip, name.c_str(), zip_source_buffer(zip, copy, content.size(), 1), ZIP_FL_OVERWRITE);
  }
  zip_close(zip);
  return path.string();
}

// Linux gives ru_maxrss in KiB, hence the division. It is a high-water mark for the whole process
// and never falls, so a benchmark that runs later reports at least the peak of the earlier ones.
double peak_resident_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Deletes the file at the end, so every call needs a fresh one. The library may call a benchmark
// several times while it settles the iteration count, and each call writes its file again, outside
// the timed loop.
template <class Load>
void run(benchmark::State& state, const std::string& path, Load load) {
  for (auto _ : state) {
    auto dataset = load(path);
    if (!dataset) {
      state.SkipWithError(dataset.error().message().c_str());
      break;
    }
    // The header must not count as a record: the CSV has 100,001 lines for 100,000 records.
    if (dataset->records.size() != kRows) state.SkipWithError("wrong number of records");
    benchmark::DoNotOptimize(dataset);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["peak_rss_mib"] = peak_resident_mib();
  std::filesystem::remove(path);
}

void load_csv_rows(benchmark::State& state) {
  run(state, csv_file(), [](const std::string& p) { return folv::vdp::load_csv(p, ',', true); });
}

void load_xlsx_rows(benchmark::State& state) {
  run(state, xlsx_file(), [](const std::string& p) { return folv::vdp::load_xlsx(p, std::nullopt, 0); });
}

}  // namespace

BENCHMARK(load_csv_rows)->Unit(benchmark::kMillisecond);
BENCHMARK(load_xlsx_rows)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
