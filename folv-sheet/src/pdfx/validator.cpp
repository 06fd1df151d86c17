/*
 * Checks a job before export and gathers errors and warnings about TrimBoxes, RGB colour, bleed
 * and output intent. validate_pdfx runs the checks in a fixed order: TrimBox, flavour, plan, PDF
 * content, pictures, then bleed and colour mode. PDF inputs are opened through a shared source
 * cache and decode budget, while images are inspected from their path and SVGs are judged by kind
 * alone. The entries of input_paths match job.inputs by index, so both lists must keep the same
 * order. Cancellation is polled between PDF inputs and ends the run early with the issues found so
 * far.
 */
#include "folv/sheet/pdfx/validator.hpp"

#include <algorithm>
#include <utility>

#include "folv/core/job.hpp"
#include "folv/core/log.hpp"
#include "folv/core/record.hpp"

#include <fmt/format.h>

#include "folv/pdf/source.hpp"
#include "folv/sheet/images/image_form.hpp"
#include "folv/sheet/pdfx/pdfx_scan.hpp"

namespace folv::sheet {

namespace {

// 3 mm in points.
constexpr double kMinimumBleed = 8.503937007874017;
// Bounds the walk up the page tree, so that a chain of Parent references that loops back on itself
// still ends.
constexpr int kMaxTrimBoxAncestors = 64;

// Leaves page and kind unset; validate_pdfx relies on the missing kind to tell a picture that
// could not be inspected from one with RGB colour.
plan::ValidationIssue error(std::string message) { return {std::move(message), std::nullopt, true, std::nullopt}; }
plan::ValidationIssue warning(std::string message, std::optional<plan::ValidationIssueKind> kind = std::nullopt) {
  return {std::move(message), std::nullopt, false, kind};
}

// Whether page 1 or one of its page-tree ancestors carries a TrimBox; the error
// when the file or its first page cannot be read.
std::expected<bool, core::CoreError> first_page_has_trim_box(pdf::SourceCache& sources,
                                                             const std::filesystem::path& path,
                                                             const std::function<bool()>& cancelled,
                                                             const std::shared_ptr<pdf::DecodeBudget>& budget) {
  auto source = pdf::source_document(sources, path, cancelled, budget);
  if (!source) return std::unexpected(core::CoreError::pdf(source.error().text()));
  const pdf::Document& doc = (*source)->document;
  // Pages are keyed from 1, not 0.
  const auto first = (*source)->pages.find(1);
  if (!first) return std::unexpected(core::CoreError::pdf(fmt::format("{} has no page 1", path.string())));
  auto page = doc.dictionary(*first);
  if (!page) {
    return std::unexpected(
        core::CoreError::pdf(fmt::format("cannot read page 1 of {}: {}", path.string(), page.error().text())));
  }
  const pdf::Dictionary* node = *page;
  if (node->contains("TrimBox")) return true;
  // The page itself was tested above, so up to 64 ancestors follow it. A missing Parent, one that
  // is not a reference, or an ancestor that cannot be read counts as no TrimBox rather than as an
  // error, so the caller warns instead of reporting a failed inspection.
  for (int tested = 0; tested < kMaxTrimBoxAncestors; ++tested) {
    const pdf::Object* parent = node->get("Parent");
    auto id = parent ? parent->as_reference() : std::nullopt;
    if (!id) return false;
    auto next = doc.dictionary(*id);
    if (!next) return false;
    node = *next;
    if (node->contains("TrimBox")) return true;
  }
  return false;
}

// Inputs of kind Pdf with their position in the job's list.
template <class F>
void for_each_pdf_input(const core::Job& job, F&& visit) {
  // The index counts every input, not just the PDFs, because callers use it to look up
  // input_paths. For an SVG followed by a PDF, visit runs once, with i = 1.
  for (std::size_t i = 0; i < job.inputs.size(); ++i) {
    if (job.inputs[i].kind == core::InputKind::Pdf) visit(i, job.inputs[i]);
  }
}

// An image or SVG input that PDF/X-1a would receive in RGB: one passed through whose
// pixels are colour, or any SVG passed through, whose colours are RGB by definition.
std::optional<plan::ValidationIssue> unconverted_rgb_picture(const core::Job& job, const core::Input& input,
                                                             const std::filesystem::path& path) {
  // PDF inputs are left to scan_input_for_pdfx, which reports them page by page.
  if (input.kind == core::InputKind::Pdf || !checks_rgb(job.color, input)) return std::nullopt;
  // An SVG skips the pixel test and goes straight to the issue below, so its file is not opened
  // here.
  if (input.kind != core::InputKind::Svg) {
    auto rgb = image_embeds_rgb(path);
    if (!rgb) {
      return error(fmt::format("Could not inspect {} for PDF/X compliance: {}", input.filename, rgb.error().message()));
    }
    if (!*rgb) return std::nullopt;
  }
  return plan::ValidationIssue{
      fmt::format("{} page 1: contains RGB colour content. PDF/X-1a requires CMYK and spot colours only; convert "
                  "this input to the output profile.",
                  input.filename),
      1, true, plan::ValidationIssueKind::RgbColour};
}

}  // namespace

// Relies on the declaration order of OutputProfile: GenericCmyk and every enumerator with a lower
// value count as CMYK. Adding or moving an enumerator can change the result without a compile
// error.
bool is_cmyk_profile(core::OutputProfile profile) {
  return static_cast<int>(profile) <= static_cast<int>(core::OutputProfile::GenericCmyk);
}

// RGB matters only when the target is CMYK and the input keeps its own colours: all inputs in
// PassThrough, and in PerInput those with color_convert off. Any other mode yields false.
bool checks_rgb(const core::ColorConfig& color, const core::Input& input) {
  if (!is_cmyk_profile(color.output_profile)) return false;
  return color.mode == core::ColorMode::PassThrough ||
         (color.mode == core::ColorMode::PerInput && !input.color_convert);
}

std::string_view flavour_label(core::PdfFlavour flavour) {
  switch (flavour) {
    case core::PdfFlavour::Pdf17: return "PDF 1.7";
    case core::PdfFlavour::PdfX1a: return "PDF/X-1a";
    case core::PdfFlavour::PdfX4: return "PDF/X-4";
  }
  // Reaching this point is undefined behaviour, so a new PdfFlavour needs its own case above.
  std::unreachable();
}

// After a cancellation the result holds only part of the findings and does not say so; a caller
// that needs to know must check cancelled itself.
ValidationIssues validate_pdfx(const plan::Plan& plan, const core::Job& job,
                               const std::vector<std::filesystem::path>& input_paths, pdf::SourceCache& sources,
                               const std::function<bool()>& cancelled, const std::shared_ptr<pdf::DecodeBudget>& budget,
                               const PdfxPageRecord* scanned) {
  ValidationIssues issues;
  auto add = [&issues](plan::ValidationIssue issue, std::string what) {
    // Read before the call, as the order in which arguments are evaluated is unspecified and the
    // issue is moved in the same call.
    const bool severity = issue.error;
    issues.add(std::move(issue), severity, std::move(what));
  };
  // An empty cancelled function means the run is never stopped.
  auto stop = [&cancelled] { return cancelled && cancelled(); };
  const core::PdfFlavour flavour = job.color.flavour;
  const std::string_view label = flavour_label(flavour);
  const auto log = core::logger("folv_pdf::validator");
  log->info("running pre-export validator flavour={}", core::debug_text(flavour));

  // Comes before the PDF 1.7 return, so this check applies to every flavour.
  if (job.bleed.mode == core::BleedMode::AutoFromTrimBleedBox && !input_paths.empty()) {
    bool stopped = false;
    for_each_pdf_input(job, [&](std::size_t i, const core::Input& input) {
      // The visitor cannot break out of the loop, so once stopped is set the remaining visits
      // return at once. The assignment inside the condition is intended.
      if (stopped || (stopped = stop())) return;
      if (i >= input_paths.size()) {
        add(error(fmt::format("No file path was resolved for {}; its TrimBox cannot be checked.", input.filename)),
            "inputs without a file path");
        return;
      }
      auto trim = first_page_has_trim_box(sources, input_paths[i], cancelled, budget);
      // A read that fails once cancellation is requested is taken as a stop, not reported as a
      // fault of the input.
      if (!trim && (stopped = stop())) return;
      if (!trim) {
        add(error(fmt::format("Could not inspect {} for a TrimBox: {}", input.filename, trim.error().message())),
            "inputs that could not be inspected");
      } else if (!*trim) {
        add(warning(fmt::format(
                "{}: no TrimBox found \u2013 bleed auto-detect will fall back to MediaBox, which may produce "
                "incorrect bleed. Add a TrimBox in the source PDF or switch to manual bleed.",
                input.filename)),
            "inputs without a TrimBox");
      }
    });
    if (stopped) return issues;
  }
  if (flavour == core::PdfFlavour::Pdf17) {
    log->debug("PDF 1.7: no constraints; skipping PDF/X checks");
    return issues;
  }

  if (job.color.mode == core::ColorMode::PassThrough) {
    add(warning(fmt::format(
                    "{}: colour mode is Pass-Through; ensure the output ICC profile is embedded as an OutputIntent.",
                    label),
                plan::ValidationIssueKind::OutputIntentReminder),
        "reminders");
  }
  if (plan.total_pages_used == 0) add(error("Plan has no source pages assigned."), "plan errors");

  if (input_paths.empty()) {
    log->debug("no input paths provided; skipping per-page colour checks");
  } else {
    bool stopped = false;
    for_each_pdf_input(job, [&](std::size_t i, const core::Input& input) {
      if (stopped || (stopped = stop())) return;
      if (i >= input_paths.size()) {
        add(error(fmt::format("No file path was resolved for {}; PDF/X compliance cannot be checked.", input.filename)),
            "inputs without a file path");
        return;
      }
      auto findings = scan_input_for_pdfx(sources, input_paths[i], input.filename, flavour,
                                          checks_rgb(job.color, input), cancelled, budget, scanned);
      // Either the error kind or a fresh poll marks a cancellation, which must not appear as an
      // inspection error.
      if (!findings && (findings.error().kind() == core::CoreError::Kind::Cancelled || stop())) {
        stopped = true;
        return;
      }
      if (!findings) {
        add(error(fmt::format("Could not inspect {} for PDF/X compliance: {}", input.filename,
                              findings.error().message())),
            "inputs that could not be inspected");
        return;
      }
      // Every finding of the scan becomes an error and keeps its page and kind.
      issues.append(std::move(*findings), [](PdfxPageIssue finding) {
        return plan::ValidationIssue{std::move(finding.message), finding.page, true, finding.kind};
      });
    });
    if (stopped) return issues;
  }
  if (flavour == core::PdfFlavour::PdfX1a) {
    for (std::size_t i = 0; i < job.inputs.size() && i < input_paths.size(); ++i) {
      if (auto issue = unconverted_rgb_picture(job, job.inputs[i], input_paths[i])) {
        // Chosen before the issue is moved from: a kind is set only on the RGB finding, not on a
        // failed inspection.
        std::string what = issue->kind ? "inputs with RGB colour content" : "inputs that could not be inspected";
        add(std::move(*issue), std::move(what));
      }
    }
  }
  const core::Bleed& manual = job.bleed.manual;
  // Manual values are compared in points, and one short side is enough: 8.5 on top warns, 8.51 on
  // all four sides passes.
  if (job.bleed.mode == core::BleedMode::Symmetric && (manual.top < kMinimumBleed || manual.right < kMinimumBleed ||
                                                       manual.bottom < kMinimumBleed || manual.left < kMinimumBleed)) {
    add(warning(fmt::format("{}: bleed is set to less than 3 mm on at least one side. Prepress "
                            "standard requires \u2265 3 mm bleed.",
                            label),
                plan::ValidationIssueKind::ShortBleed),
        "bleed warnings");
  }
  // Adds to the output intent reminder above, so a PDF/X-1a job in PassThrough gets both warnings,
  // whether or not RGB was found.
  if (flavour == core::PdfFlavour::PdfX1a && job.color.mode == core::ColorMode::PassThrough) {
    add(warning("PDF/X-1a: colour mode is Pass-Through. If any input contains RGB content, the output will not "
                "conform. Use Convert mode to ensure CMYK output.",
                plan::ValidationIssueKind::RgbColour),
        "colour warnings");
  }
  log->info("validation complete issues={} errors={}", issues.total(true) + issues.total(false), issues.total(true));
  return issues;
}

}  // namespace folv::sheet
