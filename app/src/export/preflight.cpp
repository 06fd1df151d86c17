#include "folvane/export/preflight.hpp"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "folv/core/record.hpp"
#include "folv/sheet/validator.hpp"
#include "folvane/export/pipeline_color.hpp"
#include "folvane/logging/logging.hpp"

namespace folvane {

namespace core = folv::core;

namespace {

// The JSON id of the profile: "srgb", "adobe-rgb", …
std::string profile_id(core::OutputProfile profile) {
  for (const auto& variant : core::Enum<core::OutputProfile>::variants) {
    if (variant.value == profile) return std::string(variant.name);
  }
  return {};
}

}  // namespace

std::expected<void, PipelineError> check_ink_limit(const core::Job& job) {
  const core::ColorConfig& color = job.color;
  const std::optional<std::uint32_t> limit = color.tac_limit_pct;
  if (limit && *limit > kMaxInkLimitPct) {
    return std::unexpected(PipelineError(
        PipelineCode::ColorTacRange, fmt::format("The ink limit {}% is outside 0 to {}%", *limit, kMaxInkLimitPct)));
  }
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
  if (limit && color.mode != core::ColorMode::Convert && !converts_any_input(job)) {
    return std::unexpected(PipelineError(PipelineCode::ColorTacNeedsConvert,
                                         "The ink limit only applies to converted colours, but no input is converted"));
  }
  return {};
}

std::expected<void, PipelineError> preflight_export(const core::Job& job, const PlanOutput& plan,
                                                    folv::pdf::SourceCache& sources,
                                                    const std::function<bool()>& cancelled) {
  if (job.color.flavour == core::PdfFlavour::Pdf17) return {};
  std::vector<std::filesystem::path> paths;
  paths.reserve(job.inputs.size());
  for (const core::Input& input : job.inputs) paths.emplace_back(input.stored_path);

  const auto issues = folv::sheet::validate_pdfx(plan.base_plan, job, paths, sources, cancelled);
  if (cancelled && cancelled()) return std::unexpected(PipelineError::cancelled());
  std::vector<std::string> errors;
  for (const folv::plan::ValidationIssue& issue : issues) {
    if (issue.error) {
      errors.push_back(issue.message);
    } else {
      logger("folvane_lib::pipeline")->warn("PDF/X warning: {}", issue.message);
    }
  }
  if (errors.empty()) return {};
  std::string joined;
  for (const std::string& message : errors) {
    if (!joined.empty()) joined += "; ";
    joined += message;
  }
  return std::unexpected(
      PipelineError(PipelineCode::PdfxValidation, fmt::format("PDF/X preflight failed ({} issue{}): {}", errors.size(),
                                                              plural_suffix(errors.size()), joined)));
}

PreflightRun::PreflightRun(const core::Job& job, const PlanOutput& plan)
    : thread_([this, &job, &plan](std::stop_token stop) {
        try {
          folv::pdf::SourceCache sources;
          outcome_ = preflight_export(job, plan, sources, [&stop] { return stop.stop_requested(); });
        } catch (...) {
          exception_ = std::current_exception();
        }
        const bool cancelled = !exception_ && !outcome_ && outcome_.error().code() == PipelineCode::Cancelled;
        failed_.store(exception_ || (!outcome_ && !cancelled), std::memory_order_release);
      }) {}

std::expected<void, PipelineError> PreflightRun::finish() {
  if (thread_.joinable()) thread_.join();
  if (exception_) std::rethrow_exception(std::exchange(exception_, nullptr));
  return outcome_;
}

}  // namespace folvane
