// What the data-merge benchmarks share: jobs merging a generated CSV file of records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "export_fixture.hpp"
#include "folv/core/job.hpp"

namespace folv::bench {

// `records` rows of a name and a code, without a header.
inline std::filesystem::path vdp_sample_csv(std::int64_t records) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / fmt::format("folv_vdp_{}.csv", records);
  if (!std::filesystem::exists(path)) {
    std::string text;
    for (std::int64_t r = 0; r < records; ++r) text += fmt::format("Customer number {},C-{:06}\n", r, r);
    folv::pdf::testing::write_bytes(path, text);
  }
  return path;
}

inline core::field_binding::Overlay vdp_text_field(std::string name, double y) {
  core::field_binding::Overlay o;
  o.name = std::move(name);
  o.rect_pt = {36, y, 300, 14};
  o.font = {"Roboto", 11, 400, false, {0, 0, 0, 100}};
  o.align = {core::HorizontalAlign::Left, core::VerticalAlign::Bottom};
  return o;
}

// A one-page job merged over `records` records: per record one sheet with the name,
// the code and a counter.
inline core::Job vdp_job(std::int64_t records) {
  core::Job job = sample_job(sample_input(sample_path(1), 1), core::imposition::NUp{1, 1}, core::binding::None{},
                             std::nullopt, kPageW, kPageH);
  core::VdpConfig vdp;
  vdp.source = core::vdp_source::Csv{vdp_sample_csv(records).string(), U',', false};
  vdp.fields = {vdp_text_field("col0", 60), vdp_text_field("col1", 44), vdp_text_field("counter:serial", 28)};
  vdp.counters = {core::Counter{"serial", 1, 1, 6, "No. ", "", {}, false}};
  job.vdp = std::move(vdp);
  return job;
}

// Per record one sheet of four cells, each with the texts and a QR code of the record's
// code.
inline core::Job vdp_cells_job(std::int64_t records) {
  core::Job job = vdp_job(records);
  job.inputs = {sample_input(sample_path(4), 4)};
  job.imposition.kind = core::imposition::NUp{2, 2};
  job.vdp->barcodes = {core::BarcodeField{.name = "code",
                                          .symbology = core::BarcodeSymbology::Qr,
                                          .data_source_field = "col1",
                                          .cell_index = std::nullopt,
                                          .rect_pt = {200, 60, 72, 72},
                                          .quiet_zone_pt = 0,
                                          .error_correction = std::nullopt}};
  return job;
}

}  // namespace folv::bench
