// Reading a 1,000-page PDF into the object model and writing it again, and reading one
// dictionary of many keys.
// The generated file stays in the temporary folder (its path is printed) so that
// other tools can be timed on the same input.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "folv/pdf/reader.hpp"
#include "folv/pdf/serializer.hpp"
#include "folv/pdf/source.hpp"

namespace {

using namespace folv::pdf;

constexpr int kPages = 1000;

// Every page draws a grid of 60 rectangles and a line of text with a font
// shared by all pages.
Document make_sample() {
  Document document;
  ObjectId pages{1, 0};
  document.set(pages, Object());  // filled in once its kids exist
  ObjectId catalog = document.add(Dictionary{{"Type", Object::name("Catalog")}, {"Pages", Object(pages)}});
  document.trailer.set("Root", Object(catalog));
  ObjectId font = document.add(Dictionary{
      {"Type", Object::name("Font")}, {"Subtype", Object::name("Type1")}, {"BaseFont", Object::name("Helvetica")}});
  ObjectId resources = document.add(Dictionary{{"Font", Dictionary{{"F1", Object(font)}}}});
  Array kids;
  for (int page = 0; page < kPages; ++page) {
    std::string content;
    for (int row = 0; row < 10; ++row) {
      for (int column = 0; column < 6; ++column) {
        content += fmt::format("0.{} 0.{} 0.{} rg {} {} 80 60 re f\n", (page + row) % 10, (row + column) % 10, column,
                               20 + 95 * column, 40 + 70 * row);
      }
    }
    content += fmt::format("BT /F1 18 Tf 40 760 Td (Page {} of the sample) Tj ET\n", page + 1);
    ObjectId stream = document.add(Stream::make({}, std::move(content)));
    kids.push_back(Object(document.add(Dictionary{
        {"Type", Object::name("Page")},
        {"Parent", Object(pages)},
        {"MediaBox", Array{Object::integer(0), Object::integer(0), Object::integer(612), Object::integer(792)}},
        {"Resources", Object(resources)},
        {"Contents", Object(stream)}})));
  }
  document.set(
      pages,
      Dictionary{{"Type", Object::name("Pages")}, {"Kids", std::move(kids)}, {"Count", Object::integer(kPages)}});
  return document;
}

const std::filesystem::path& sample_path() {
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() / "folv_pdf_roundtrip_1000.pdf";
    if (!write_file(make_sample(), p)) std::abort();
    std::fprintf(stderr, "sample: %s\n", p.c_str());
    return p;
  }();
  return path;
}

void BM_Read(benchmark::State& state) {
  const auto& input = sample_path();
  for (auto _ : state) {
    auto document = read_source_pdf(input);
    if (!document) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(document);
  }
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);

void BM_ReadWrite(benchmark::State& state) {
  const auto& input = sample_path();
  auto output = std::filesystem::temp_directory_path() / "folv_pdf_roundtrip_out.pdf";
  WriteOptions options{.xref = state.range(0) == 0 ? XrefForm::Table : XrefForm::Stream};
  for (auto _ : state) {
    auto document = read_source_pdf(input);
    if (!document || !write_file(*document, output, options)) state.SkipWithError("round trip failed");
  }
  std::filesystem::remove(output);
}
BENCHMARK(BM_ReadWrite)->Arg(0)->Arg(1)->ArgName("xref_stream")->Unit(benchmark::kMillisecond);

// One dictionary of n keys: reading must stay linear in n, whatever a file holds.
void BM_ReadManyKeys(benchmark::State& state) {
  std::string keys;
  for (int k = 0; k < state.range(0); ++k) keys += fmt::format("/K{} {} ", k, k);
  const std::string body = "<< " + keys + ">>";
  const std::string file = fmt::format(
      "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Big 2 0 R >>\nendobj\n2 0 obj\n{}\nendobj\ntrailer << /Root 1 0 R >>\n%%EOF\n",
      body);
  for (auto _ : state) {
    auto document = parse_document(file, "keys.pdf");
    if (!document) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(document);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadManyKeys)->RangeMultiplier(4)->Range(10'000, 160'000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
