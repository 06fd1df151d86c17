/*
 * Turns settings and findings that would spoil an export into errors before its file counts as
 * done. The ink limit check looks at the job alone; the PDF/X check runs the validator over the
 * base plan, logs warnings and joins the errors into one message. PreflightRun spreads that second
 * check over the export: its constructor opens the PDF inputs, other readers record page scans in
 * the shared record, and finish() validates with the same sources, budget and record. A plain PDF
 * 1.7 export skips the PDF/X part.
 */
#include "folvane/export/preflight.hpp"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "folv/core/job.hpp"
#include "folv/core/record.hpp"
#include "folv/sheet/pdfx/validator.hpp"
#include "folvane/export/pipeline_color.hpp"
#include "folvane/logging/logging.hpp"

namespace folvane {

namespace core = folv::core;

namespace {

// The longest issue message the preflight's error and log lines hold in full: with the
// issues kept whole and the counts of the rest, the error stays far under 64 KiB.
constexpr std::size_t kMaxIssueText = 1024;

// The JSON id of the profile: "srgb", "adobe-rgb", …
std::string profile_id(core::OutputProfile profile) {
  for (const auto& variant : core::Enum<core::OutputProfile>::variants) {
    if (variant.value == profile) return std::string(variant.name);
  }
  // A value that is not in the table gives an empty id, not an error.
  return {};
}

}  // namespace

std::expected<void, PipelineError> check_ink_limit(const core::Job& job) {
  const core::ColorConfig& color = job.color;
  const std::optional<std::uint32_t> limit = color.tac_limit_pct;
  // Tested before the profile, so 401 is refused as out of range even for an RGB profile. 400
  // passes, and 0 is a set limit, not a missing one.
  if (limit && *limit > kMaxInkLimitPct) {
    return std::unexpected(PipelineError(
        PipelineCode::ColorTacRange, fmt::format("The ink limit {}% is outside 0 to {}%", *limit, kMaxInkLimitPct)));
  }
  // An RGB profile is settled in this branch: a set limit is reported ahead of the PDF/X-1a
  // conflict, and without either the job passes.
  if (!folv::sheet::is_cmyk_profile(color.output_profile)) {
    if (limit) {
      return std::unexpected(PipelineError(
          PipelineCode::ColorTacRgb, fmt::format("The ink limit needs a CMYK output profile, but {} is an RGB profile",
                                                 profile_id(color.output_profile))));
    }
    if (color.flavour == core::PdfFlavour::PdfX1a) {
      return std::unexpected(PipelineError(PipelineCode::PdfxRgbProfile,
                                           fmt::format("PDF/X-1a needs a CMYK output profile, but {} is an RGB profile",
                                                       profile_id(color.output_profile))));
    }
    return {};
  }
  // One converted input is enough to keep the limit, even when the job's own mode is not Convert.
  if (limit && color.mode != core::ColorMode::Convert && !converts_any_input(job)) {
    return std::unexpected(PipelineError(PipelineCode::ColorTacNeedsConvert,
                                         "The ink limit only applies to converted colours, but no input is converted"));
  }
  return {};
}

std::expected<void, PipelineError> preflight_export(const core::Job& job, const PlanOutput& plan,
                                                    folv::pdf::SourceCache& sources,
                                                    const std::function<bool()>& cancelled,
                                                    const std::shared_ptr<folv::pdf::DecodeBudget>& budget,
                                                    const folv::sheet::PdfxPageRecord* scanned) {
  if (job.color.flavour == core::PdfFlavour::Pdf17) return {};
  // One path for each input of any kind, in job order, so that both lists share their indexes.
  std::vector<std::filesystem::path> paths;
  paths.reserve(job.inputs.size());
  for (const core::Input& input : job.inputs) paths.emplace_back(input.stored_path);

  const auto issues = folv::sheet::validate_pdfx(plan.base_plan, job, paths, sources, cancelled, budget, scanned);
  // Asked before the issues are read, since a validator stopped midway may have found too little
  // and its result must not pass as clean.
  if (cancelled && cancelled()) return std::unexpected(PipelineError::cancelled());
  const auto log = logger("folvane_lib::pipeline");
  std::string joined;
  for (const folv::plan::ValidationIssue& issue : issues.issues()) {
    const std::string message = folv::sheet::cut_text(issue.message, kMaxIssueText);
    if (!issue.error) {
      log->warn("PDF/X warning: {}", message);
      continue;
    }
    if (!joined.empty()) joined += "; ";
    joined += message;
  }
  for (const auto& counted : issues.counts()) {
    const std::string more = folv::sheet::more_issues_text(counted.count, counted.what);
    if (!counted.error) {
      log->warn("PDF/X warning: {}", more);
      continue;
    }
    if (!joined.empty()) joined += "; ";
    joined += more;
  }
  // The count decides, not the joined text, so warnings alone let the export through.
  const std::uint64_t errors = issues.total(true);
  if (errors == 0) return {};
  return std::unexpected(
      PipelineError(PipelineCode::PdfxValidation,
                    fmt::format("PDF/X preflight failed ({} issue{}): {}", errors, plural_suffix(errors), joined)));
}

PreflightRun::PreflightRun(const core::Job& job, const PlanOutput& plan,
                           std::shared_ptr<folv::pdf::DecodeBudget> budget, std::function<bool()> cancelled)
    : job_(job),
      plan_(plan),
      budget_(std::move(budget)),
      cancelled_([stop = stop_.get_token(), outer = std::move(cancelled)] {
        // The lambda holds its own stop token, not `this`. stop_ is declared before cancelled_, so
        // it exists when the token is taken; keep that order.
        return stop.stop_requested() || (outer && outer());
      }) {
  // scanned_ stays null here, so failed() answers false and finish() passes without reading an
  // input.
  if (job.color.flavour == core::PdfFlavour::Pdf17) return;
  scanned_ = std::make_shared<folv::sheet::PdfxPageRecord>();
  // A file that does not open is named by finish(), which tries again.
  for (const core::Input& input : job.inputs) {
    if (input.kind == core::InputKind::Pdf)
      (void)folv::pdf::source_document(sources_, input.stored_path, cancelled_, budget_);
  }
}

std::expected<void, PipelineError> PreflightRun::finish() {
  return preflight_export(job_, plan_, sources_, cancelled_, budget_, scanned_.get());
}

}  // namespace folvane
