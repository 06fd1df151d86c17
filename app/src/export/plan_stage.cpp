#include "folvane/export/plan_stage.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "folv/core/log.hpp"
#include "folv/core/text.hpp"
#include "folv/plan/planner.hpp"
#include "folv/sheet/validator.hpp"
#include "folv/vdp/datasource.hpp"
#include "folv/vdp/overlay.hpp"

namespace folvane {

namespace core = folv::core;
namespace plan = folv::plan;
namespace sheet = folv::sheet;
namespace vdp = folv::vdp;

namespace {

PipelineError expand_error(std::string text) {
  return PipelineError(PipelineCode::VdpExpandError, "VDP expansion failed: " + text);
}

// The file name of the source's stored path, or the whole path when it has none.
std::string source_file_name(const core::VdpSource& source) {
  const std::string& stored = std::visit([](const auto& s) -> const std::string& { return s.stored_path; }, source);
  const std::filesystem::path path(stored);
  const std::string name = path.filename().string();
  return core::text::utf8_lossy(name.empty() ? stored : name);
}

// CMYK for pass-through and CMYK output profiles, RGB otherwise.
bool rgb_overlays(const core::ColorConfig& color) {
  return color.mode != core::ColorMode::PassThrough && !sheet::is_cmyk_profile(color.output_profile);
}

// `count` × `records` as a page count of the expanded plan.
std::expected<std::uint32_t, PipelineError> pages_times(std::uint32_t count, std::uint64_t records) {
  if (count != 0 && records > std::numeric_limits<std::uint32_t>::max() / count) {
    return std::unexpected(expand_error(fmt::format("{} pages × {} records is more than {} pages", count, records,
                                                    std::numeric_limits<std::uint32_t>::max())));
  }
  return static_cast<std::uint32_t>(count * records);
}

// The planned plan expanded over the records, with the overlays of every output sheet.
std::expected<PlanOutput, PipelineError> merge_data(const core::Job& job, plan::Plan planned) {
  const core::VdpConfig& settings = *job.vdp;
  if (!settings.source) {
    return std::unexpected(
        PipelineError(PipelineCode::VdpNoSource, "VDP is configured but no data source is attached"));
  }
  auto loaded = load_vdp_dataset(settings);
  if (!loaded)
    return std::unexpected(PipelineError(PipelineCode::VdpDatasetError, "VDP dataset load failed: " + loaded.error()));
  const vdp::Dataset& dataset = **loaded;
  const std::uint64_t records = dataset.records.size();

  const bool step_repeat = std::holds_alternative<core::imposition::StepRepeat>(job.imposition.kind);
  plan::Plan expanded = planned;
  expanded.sheets.clear();
  expanded.warnings.clear();
  if (!step_repeat && records > 0) {
    auto used = pages_times(planned.total_pages_used, records);
    if (!used) return std::unexpected(used.error());
    auto padded = pages_times(planned.padded_pages, records);
    if (!padded) return std::unexpected(padded.error());
    expanded.total_pages_used = *used;
    expanded.padded_pages = *padded;
  }

  // An output sheet's base sheet is ((index - 1) mod base sheets) + 1; its empty back
  // is the output sheet's.
  const auto base_sheets = static_cast<std::uint32_t>(std::max<std::size_t>(planned.sheets.size(), 1));
  std::vector<std::uint32_t> empty_backs;
  for (const plan::PlanWarning& warning : planned.warnings) {
    if (const auto* empty = std::get_if<plan::plan_warning::EmptyBackSide>(&warning))
      empty_backs.push_back(empty->sheet);
  }

  const bool rgb = rgb_overlays(job.color);
  sheet::VdpOverlays overlays;
  std::optional<PipelineError> failed;
  vdp::ExpansionSink sink{.start = [&](std::uint64_t sheets) { expanded.sheets.reserve(sheets); },
                          .sheet =
                              [&](plan::PlannedSheet&& out, vdp::MergedSheet&& merged) {
                                auto drawn = render_sheet_overlays(merged, rgb);
                                if (!drawn) {
                                  failed = std::move(drawn.error());
                                  return false;
                                }
                                overlays.insert_or_assign(merged.sheet_index, std::move(*drawn));
                                const std::uint32_t base = (out.index - 1) % base_sheets + 1;
                                for (std::uint32_t empty : empty_backs) {
                                  if (empty == base)
                                    expanded.warnings.emplace_back(plan::plan_warning::EmptyBackSide{out.index});
                                }
                                expanded.sheets.push_back(std::move(out));
                                return true;
                              }};
  auto done = vdp::expand_plan_into(planned, settings, dataset, job.imposition.kind, sink);
  if (!done) {
    if (done.error().is_no_records()) {
      return std::unexpected(
          PipelineError(PipelineCode::VdpEmptyDataset,
                        fmt::format("The VDP data source {} has no records", source_file_name(*settings.source))));
    }
    return std::unexpected(expand_error(done.error().message()));
  }
  if (failed) return std::unexpected(std::move(*failed));
  // Counts only: the records themselves never reach the log.
  core::logger("folvane_lib::pipeline")
      ->info("VDP plan expanded records={} sheets={}", records, expanded.sheets.size());

  PlanOutput output{.base_plan = std::move(planned),
                    .plan = std::move(expanded),
                    .overlays = std::make_shared<const sheet::VdpOverlays>(std::move(overlays))};
  if (auto marked = apply_sheet_marks(job, output.plan); !marked) return std::unexpected(marked.error());
  return output;
}

}  // namespace

std::expected<std::optional<vdp::Dataset>, std::string> load_vdp_dataset(const core::VdpConfig& settings) {
  if (!settings.source) return std::nullopt;
  auto loaded = vdp::load_source(*settings.source);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return std::optional<vdp::Dataset>(std::move(*loaded));
}

std::expected<SideOverlay, PipelineError> render_side_overlays(std::uint32_t sheet_index,
                                                               std::span<const vdp::MergedCell> cells, bool rgb) {
  SideOverlay side;
  for (const vdp::MergedCell& cell : cells) {
    for (std::size_t i = 0; i < cell.fields.size(); ++i) {
      auto fragment = vdp::render_overlays(cell.fields[i], rgb, side.glyphs);
      if (!fragment) {
        return std::unexpected(
            PipelineError(PipelineCode::VdpExpandError,
                          fmt::format("VDP overlay render failed (sheet {}, {}, cell {}, record {}, command {}): {}",
                                      sheet_index, cell.side == core::Side::Front ? "Front" : "Back", cell.cell_index,
                                      cell.record_index + 1, i + 1, fragment.error().message())));
      }
      side.content += *fragment;
    }
  }
  return side;
}

std::expected<sheet::SheetOverlay, PipelineError> render_sheet_overlays(const vdp::MergedSheet& merged, bool rgb) {
  auto front = render_side_overlays(merged.sheet_index, merged.front, rgb);
  if (!front) return std::unexpected(front.error());
  auto back = render_side_overlays(merged.sheet_index, merged.back, rgb);
  if (!back) return std::unexpected(back.error());
  return sheet::SheetOverlay{.front = std::move(front->content),
                             .back = std::move(back->content),
                             .front_glyphs = std::move(front->glyphs),
                             .back_glyphs = std::move(back->glyphs)};
}

std::expected<void, PipelineError> apply_marks_with(const sheet::MarkContext& context, plan::Plan& plan) {
  if (auto built = sheet::build_sheet_marks(plan, context); !built) {
    return std::unexpected(PipelineError(PipelineCode::MarksError, built.error().message()));
  }
  return {};
}

std::expected<void, PipelineError> apply_sheet_marks(const core::Job& job, plan::Plan& plan) {
  return apply_marks_with(sheet::mark_context(job, sheet::local_now()), plan);
}

std::expected<PlanOutput, PipelineError> build_plan(const core::Job& job) {
  std::expected<plan::Plan, core::CoreError> planned = plan::make_planner(job)->plan(job);
  if (!planned) {
    return std::unexpected(PipelineError(PipelineCode::PlannerError, "Planning failed: " + planned.error().message()));
  }
  if (job.vdp) return merge_data(job, std::move(*planned));
  PlanOutput output{.base_plan = std::move(*planned), .plan = {}, .overlays = nullptr};
  output.plan = output.base_plan;
  if (auto marked = apply_sheet_marks(job, output.plan); !marked) return std::unexpected(marked.error());
  return output;
}

}  // namespace folvane
