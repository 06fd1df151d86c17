// Jobs over generated PDF inputs and a sink that records what an export reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "folv/core/job.hpp"
#include "folv/core/text.hpp"
#include "folv/pdf/flate.hpp"
#include "folvane/export/progress.hpp"
#include "inputs/inputs_fixtures.hpp"

namespace folvane::testing {

// `pages` pages of 100 × 100 pt, each with a grey square; with `image_side`, each page
// also shows an image of its own of that many grey samples square, which a PDF/X scan
// decodes.
inline std::filesystem::path write_input_pdf(const std::filesystem::path& path, std::uint32_t pages,
                                             std::uint32_t image_side = 0) {
  const std::string samples =
      image_side == 0 ? std::string() : *folv::pdf::flate_encode(std::string(image_side * image_side, '\x80'));
  const std::string content =
      image_side == 0 ? "0.5 g 10 10 80 80 re f" : "0.5 g 10 10 80 80 re f q 80 0 0 80 10 10 cm /Im0 Do Q";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (std::uint32_t i = 0; i < pages; ++i) {
    const std::size_t page = objects.size() + 1;
    kids += fmt::format("{} 0 R ", page);
    const std::string resources = image_side == 0 ? "<< >>" : fmt::format("<< /XObject << /Im0 {} 0 R >> >>", page + 2);
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources {} /Contents {} 0 R >>", resources, page + 1));
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
    if (image_side == 0) continue;
    objects.push_back(fmt::format(
        "<< /Type /XObject /Subtype /Image /Width {0} /Height {0} /ColorSpace /DeviceGray /BitsPerComponent 8 "
        "/Filter /FlateDecode /Length {1} >>\nstream\n{2}\nendstream",
        image_side, samples.size(), samples));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  input_fixtures::write_bytes(path, input_fixtures::pdf_from_objects(objects));
  return path;
}

// A cols × rows n-up job on a 200 × 200 sheet over one PDF input, colours passed through.
inline folv::core::Job nup_job(const std::filesystem::path& input, std::uint32_t pages, std::uint32_t cols,
                               std::uint32_t rows) {
  folv::core::Job job;
  job.name = "Test job";
  job.sheet.width_pt = 100.0 * cols;
  job.sheet.height_pt = 100.0 * rows;
  job.orientation = folv::core::Orientation::Portrait;
  job.imposition.kind = folv::core::imposition::NUp{cols, rows};
  job.imposition.overflow = folv::core::OverflowPolicy::PadBlanks;
  job.bleed.mode = folv::core::BleedMode::PerSide;
  job.color.mode = folv::core::ColorMode::PassThrough;
  folv::core::Input in;
  in.id = folv::core::Ulid{0, 1};
  in.stored_path = input.string();
  in.filename = input.filename().string();
  in.pages = pages;
  in.page_size_pt = {100, 100};
  job.inputs.push_back(in);
  return job;
}

// Records every call as text: "progress 1/3 33.333336", "ready 1 Front".
class RecordingSink final : public ProgressSink {
 public:
  bool is_cancelled() const override { return cancelled_.load(); }
  void progress(float percent, std::uint32_t current, std::uint32_t total) override {
    record(fmt::format("progress {}/{} {}", current, total, folv::core::text::display(percent)));
  }
  void sheet_ready(std::uint32_t sheet, folv::core::Side side) override {
    record(fmt::format("ready {} {}", sheet, side == folv::core::Side::Front ? "Front" : "Back"));
  }
  void cancel() { cancelled_ = true; }
  // Called after each recorded event with its text.
  std::function<void(const std::string&)> on_event;
  std::vector<std::string> events;

 private:
  void record(std::string event) {
    events.push_back(event);
    if (on_event) on_event(event);
  }
  std::atomic<bool> cancelled_{false};
};

// The names in a folder, sorted.
inline std::vector<std::string> folder_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// `cells` master cells placing their pages upright at their own size, with corner marks
// 5 mm long, 2 mm off the trims.
inline void place_at_own_size_with_corner_marks(folv::core::Job& job, std::size_t cells) {
  constexpr double mm = 72 / 25.4;
  job.master_front.cells.resize(cells);
  for (auto& c : job.master_front.cells) {
    c.rotation_deg = 0;
    c.fit_mode = folv::core::FitMode::ActualSize;
  }
  job.master_front.marks.cut.corner_marks = folv::core::MarkStyle{.length_pt = 5 * mm,
                                                                  .weight_pt = 0.5,
                                                                  .offset_pt = 2 * mm,
                                                                  .color = folv::core::mark_color::CmykBlack{},
                                                                  .style = folv::core::MarkLineStyle::LCorner};
}

}  // namespace folvane::testing
