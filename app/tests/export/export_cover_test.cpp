/*
 * Runs a perfect-bound job whose cover goes to its own file, calling run_export directly with a
 * recording sink. Each test gives the output a folder apart from the input, so that a listing of
 * that folder shows exactly what the export left there. One test follows the export to its end,
 * the other makes it fail at the cover's move, after which both names must hold what they held
 * before.
 */
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export/pipeline_fixtures.hpp"
#include "folvane/export/run_export.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// A perfect-bound n-up job whose cover, taken from the main input, goes to its own file.
folv::core::Job separate_cover_job(const fs::path& input) {
  folv::core::Job job = testing::nup_job(input, 8, 2, 2);
  job.binding = folv::core::binding::PerfectBound{16};
  job.binding_axis = folv::core::BindingAxis::Vertical;
  job.cover.source = folv::core::CoverSource::MainInput;
  job.cover.separate_output_pdf = true;
  job.cover.cover_thickness_mm = 0.25;
  job.creep.paper_thickness_mm = 0.1;
  job.duplex = folv::core::Duplex::LongEdge;
  return job;
}

TEST(ExportCover, WritesTheCoverBesideTheOutput) {
  testing::TempDir dir;
  const fs::path out = dir.path() / "out";
  fs::create_directory(out);
  ExportRequest request;
  request.job = separate_cover_job(testing::write_input_pdf(dir.path() / "in.pdf", 8));
  request.output_path = out / "book.pdf";
  testing::RecordingSink sink;
  auto outcome = run_export(sink, folv::core::Ulid{1, 2}, request);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
  // The cover takes the output's folder and stem: book.pdf gives book-cover.pdf.
  EXPECT_EQ(outcome->cover_path, out / "book-cover.pdf");
  EXPECT_THAT(testing::folder_names(out), ElementsAre("book-cover.pdf", "book.pdf"));
  EXPECT_TRUE(input_fixtures::read_bytes(out / "book-cover.pdf").starts_with("%PDF-"));
}

TEST(ExportCover, AFailedCoverRenameRestoresTheEarlierFiles) {
  testing::TempDir dir;
  const fs::path out = dir.path() / "out";
  fs::create_directory(out);
  ExportRequest request;
  request.job = separate_cover_job(testing::write_input_pdf(dir.path() / "in.pdf", 8));
  request.output_path = out / "book.pdf";
  // The main file moves first; a folder with content at the cover's name makes the cover's move fail.
  input_fixtures::write_bytes(request.output_path, std::string("earlier book\n\x00\xff", 15));
  // The earlier content is 13 characters of text plus a NUL and a 0xff byte, hence the explicit
  // length of 15; the comparison below then covers binary content too.
  const std::string earlier = input_fixtures::read_bytes(request.output_path);
  fs::create_directory(out / "book-cover.pdf");
  input_fixtures::write_bytes(out / "book-cover.pdf" / "earlier cover", "earlier cover");

  testing::RecordingSink sink;
  auto outcome = run_export(sink, folv::core::Ulid{1, 2}, request);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().code(), PipelineCode::FinaliseError) << outcome.error().message();
  EXPECT_EQ(input_fixtures::read_bytes(request.output_path), earlier);
  // The exact listing also rules out a temporary or backup file left beside the two names.
  EXPECT_THAT(testing::folder_names(out), ElementsAre("book-cover.pdf", "book.pdf"));
  EXPECT_THAT(testing::folder_names(out / "book-cover.pdf"), ElementsAre("earlier cover"));
  EXPECT_EQ(input_fixtures::read_bytes(out / "book-cover.pdf" / "earlier cover"), "earlier cover");
}

}  // namespace
}  // namespace folvane
