/*
 * Plans folded sections with four pages to a section sheet. Both routes count the source pages,
 * set aside one or two for a half-form sheet if the job has that mode, number and pad the rest,
 * and pass the positions to plan_sections, which makes the sheets. A booklet is one section of all
 * positions; plan_signatures cuts them to a given length, which the bound and sewn planners take
 * from the job's binding.
 */
#include "planner_booklet.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "folv/core/job.hpp"
#include "folv/core/record.hpp"
#include "folv/plan/plan_limits.hpp"
#include "log_targets.hpp"
#include "planner_fail.hpp"
#include "position_list.hpp"
#include "spread_sheet.hpp"

namespace folv::plan {

namespace {

std::unexpected<core::CoreError> duplex_required(std::string_view label) {
  return fail(fmt::format("{} requires duplex printing: enable duplex (long edge or short edge) for this job", label));
}

// The pages that go to a half-form sheet: 1 or 2 left over when the job has a mode.
std::uint32_t half_form_pages(const core::Job& job, std::uint64_t remainder) {
  // Three pages left over are padded, not sent to a half form. In sections of 4, 10 pages give 2
  // and 11 give 0; in sections of 16, 21 pages leave 5 and also give 0.
  return job.half_form != core::HalfForm::None && (remainder == 1 || remainder == 2)
             ? static_cast<std::uint32_t>(remainder)
             : 0;
}

// The sections, cut from the positions in `section` entries each (the last may be
// shorter), then the half-form sheet for the pages after the positions.
std::expected<Plan, core::CoreError> plan_sections(const core::Job& job, const std::vector<Position>& positions,
                                                   std::uint64_t section, std::uint32_t half_form,
                                                   std::uint64_t total) {
  auto context = prepare_spread(job);
  if (!context) return std::unexpected(std::move(context.error()));
  Plan plan;
  plan.sheets.reserve(positions.size() / 4 + (half_form != 0));
  std::uint32_t index = 0;
  // `section` is the step and must not be 0. 24 positions in sections of 16 make entries of 16 and
  // 8, so 4 sheets and then 2.
  for (std::size_t start = 0; start < positions.size(); start += section) {
    const std::span<const Position> entries =
        std::span(positions).subspan(start, std::min<std::size_t>(section, positions.size() - start));
    for (std::uint32_t i = 0; i < entries.size() / 4; ++i) {
      // The sheet index runs on from 1 through the whole plan, while i starts again at 0 in each
      // section.
      auto sheet = plan_booklet_sheet(*context, ++index, i, entries, plan);
      if (!sheet) return std::unexpected(std::move(sheet.error()));
      plan.sheets.push_back(std::move(*sheet));
    }
  }
  if (half_form != 0) {
    // These pages are not among the positions, so their first number comes from the total: 18
    // pages with 2 left over start at 17.
    const auto first = static_cast<std::uint32_t>(total - half_form + 1);
    auto sheet = plan_half_form_sheet(*context, ++index, first, half_form, plan);
    if (!sheet) return std::unexpected(std::move(sheet.error()));
    plan.sheets.push_back(std::move(*sheet));
  }
  plan.total_pages_used = static_cast<std::uint32_t>(total);
  plan.padded_pages = count_blanks(positions);
  plan.sheet_size_pt = sheet_size(job);
  return plan;
}

// The positions 1 … count padded to a multiple of `multiple`, bounded before they are made.
std::expected<std::vector<Position>, core::CoreError> padded_positions(const core::Job& job, std::uint64_t count,
                                                                       std::uint64_t multiple, std::uint32_t half_form,
                                                                       std::string_view label) {
  // Both callers leave a count of whole sections when there is a half form, so it needs no
  // padding: a booklet of 18 pages leaves 16, checked as 4 sheets plus 1.
  const std::uint64_t length = half_form != 0 ? count : round_up(count, multiple);
  if (auto bounded = check_plan_size(length / 4 + (half_form != 0), 4); !bounded)
    return std::unexpected(std::move(bounded.error()));
  std::vector<Position> positions = numbered_positions(count);
  if (half_form == 0) {
    if (auto padded = pad_to_multiple(positions, multiple, job.imposition.overflow, label); !padded)
      return std::unexpected(std::move(padded.error()));
  }
  return positions;
}

// The template argument chooses the binding the job must hold; `binding` is just its name for the
// message. The signature length is checked later, in plan_signatures.
template <typename Binding>
std::expected<Plan, core::CoreError> plan_binding(const core::Job& job, std::string_view label,
                                                  std::string_view binding) {
  const auto* bound = std::get_if<Binding>(&job.binding);
  if (!bound) {
    return fail(fmt::format("{} planning needs Binding::{}, got {}", label, binding, core::debug_text(job.binding)));
  }
  return plan_signatures(job, bound->signature_pages, label);
}

}  // namespace

std::expected<Plan, core::CoreError> BookletPlanner::plan(const core::Job& job) const {
  if (!std::holds_alternative<core::imposition::Booklet>(job.imposition.kind))
    return fail(fmt::format("BookletPlanner got wrong kind: {}", core::debug_text(job.imposition.kind)));
  auto total = count_source_pages(job);
  if (!total) return std::unexpected(std::move(total.error()));
  if (*total == 0) return fail("no source pages");
  if (!job.duplex) return duplex_required("Booklet");

  const std::uint32_t half_form = half_form_pages(job, *total % 4);
  // A job of 2 pages with a half form leaves no positions. The section length passed on is then 1
  // instead of 0, and the half-form sheet is the whole plan.
  auto positions = padded_positions(job, *total - half_form, 4, half_form, core::debug_text(job.imposition.kind));
  if (!positions) return std::unexpected(std::move(positions.error()));
  // One section holds every position.
  auto plan = plan_sections(job, *positions, std::max<std::size_t>(positions->size(), 1), half_form, *total);
  if (plan)
    planner_log()->info("Booklet plan built page_count={} n_sheets={} padded={} half_form={}", positions->size(),
                        positions->size() / 4, plan->padded_pages, core::debug_text(job.half_form));
  return plan;
}

std::expected<Plan, core::CoreError> plan_signatures(const core::Job& job, std::uint32_t signature_pages,
                                                     std::string_view label) {
  if (!job.duplex) return duplex_required(label);
  // Must come before the remainder below, which would divide by zero for a length of 0. A section
  // sheet takes 4 positions, so other lengths would leave part of a sheet.
  if (signature_pages < 4 || signature_pages % 4 != 0)
    return fail(fmt::format("signature_pages must be a multiple of 4, got {}", signature_pages));
  auto total = count_source_pages(job);
  if (!total) return std::unexpected(std::move(total.error()));
  if (*total == 0) return fail("no source pages");

  const std::uint32_t half_form = half_form_pages(job, *total % signature_pages);
  // With a half-form mode the last signature may be shorter, but it stays whole sheets.
  const std::uint64_t multiple = job.half_form != core::HalfForm::None ? 4 : signature_pages;
  // With a half-form mode, 21 pages in signatures of 16 are padded to 24, giving sections of 16
  // and 8; without one the length is 32.
  auto positions = padded_positions(job, *total - half_form, multiple, half_form, label);
  if (!positions) return std::unexpected(std::move(positions.error()));
  auto plan = plan_sections(job, *positions, signature_pages, half_form, *total);
  if (plan)
    planner_log()->info("signature plan built n_signatures={} sig_pages={} total_sheets={} padded={} half_form={}",
                        (positions->size() + signature_pages - 1) / signature_pages, signature_pages,
                        plan->sheets.size(), plan->padded_pages, core::debug_text(job.half_form));
  return plan;
}

std::expected<Plan, core::CoreError> PerfectBoundPlanner::plan(const core::Job& job) const {
  return plan_binding<core::binding::PerfectBound>(job, "Perfect-bound", "PerfectBound");
}

std::expected<Plan, core::CoreError> SectionSewingPlanner::plan(const core::Job& job) const {
  return plan_binding<core::binding::SectionSewing>(job, "Section-sewing", "SectionSewing");
}

}  // namespace folv::plan
