/*
 * Produces the picture of one side of a planned sheet, working through a folder of cached PDFs and
 * images. preview_render checks the request and plans the sheet in a blocking task; with_plan then
 * derives the cache key and registers it, and build_locked writes the sheet's PDF if none is
 * stored. serve_image returns a stored picture or has render_and_store draw one from that PDF. One
 * heap-allocated request is moved from step to step, so a single step owns it at a time, and it
 * ends through finish, which releases the key and replies.
 */
#include "folvane/previews/sheet_preview.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "folv/core/ascii.hpp"
#include "folv/render/render_access.hpp"
#include "folv/render/render_charge.hpp"
#include "folvane/export/output_sheets.hpp"
#include "folvane/export/preview_pdf.hpp"
#include "folvane/files/path_text.hpp"
#include "folvane/inputs/cache_dirs.hpp"
#include "folvane/inputs/input_origins.hpp"
#include "folvane/previews/cache_image.hpp"
#include "folvane/previews/preview_cache.hpp"
#include "folvane/printer_profiles/printer_profile_resolution.hpp"

namespace folvane {

namespace fs = std::filesystem;
namespace core = folv::core;

namespace {

using Reply = std::move_only_function<void(CommandResult)>;

// A file that exists with a length above zero.
bool non_empty(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// One request from its key on: what every later step needs. Its key registration ends
// with its reply, whatever the outcome.
struct PreviewRequest {
  std::shared_ptr<AppState> state;
  Runtime* runtime;
  // The request's own job, so the key, the PDF and the texts describe one state even if the stored
  // job changes meanwhile.
  core::Job job;
  std::uint32_t sheet;
  PreviewSide side;
  std::uint32_t dpi;
  folv::sheet::DuplexShift shift;
  // Empty until the planning task has finished; `key`, `registration`, `folder` and `pdf` are
  // filled after it, by with_plan.
  PlannedPreview planned;
  std::string key;
  std::optional<PreviewKeyGuard> registration;
  fs::path folder;
  fs::path pdf;
  Reply reply;

  // The registration ends before the reply, so a caller that has its answer finds the
  // key released.
  void finish(CommandResult result) {
    registration.reset();
    reply(std::move(result));
  }
  // Failures after the request is made end here; the checks preview_render makes before that reply
  // directly.
  void fail(std::string text) { finish(std::unexpected(std::move(text))); }
};

using Request = std::unique_ptr<PreviewRequest>;

std::string out_of_range(std::uint32_t sheet, std::uint64_t sheets) {
  return fmt::format("Sheet {} out of range (plan has {} sheets)", sheet, sheets);
}
std::string no_back(std::uint32_t sheet) { return fmt::format("Sheet {} has no back side", sheet); }

void reply_image(Request request, const fs::path& image, std::uint32_t width, std::uint32_t height) {
  request->finish(reply_value(PreviewImage{path_text(image), width, height}));
}

// Renders the side from the preview PDF and stores it as JPEG, or PNG when it has
// real transparency.
void render_and_store(Request request, std::string base) {
  // Fetched before the request is moved into the continuation below. The task's captures still
  // read a filled request, as the call to spawn_blocking is evaluated before the argument of
  // `then`.
  auto& runtime = *request->runtime;
  runtime
      .spawn_blocking("preview_render",
                      [pdf = request->pdf, page = request->planned.page, dpi = request->dpi,
                       shown = preview_shown(request->job, request->planned.plan, request->planned.page)] {
                        return render_preview_task(pdf, page, dpi, shown);
                      })
      .then([request = std::move(request), base = std::move(base)](auto outcome) mutable {
        if (!outcome) return request->fail(fmt::format("Render join: {}", outcome.error().message()));
        if (!*outcome) return request->fail(std::move(outcome->error()));
        folv::render::RgbaImage image = std::move(**outcome);
        const bool png = has_significant_alpha(image.pixels);
        const fs::path file = request->folder / fmt::format("{}.{}", base, png ? "png" : "jpg");
        const std::uint32_t width = image.width;
        const std::uint32_t height = image.height;
        if (auto saved = save_cache_image(std::move(image), !png, file); !saved) {
          return request->fail(std::move(saved.error()));
        }
        reply_image(std::move(request), file, width, height);
      });
}

// Serves the stored image of the side, else renders it.
void serve_image(Request request) {
  // Side and resolution are part of the name, so each pair has its own picture, drawn from the one
  // PDF: the front of sheet 3 at 96 dpi ends in "_s3_front_96".
  const std::string base = preview_image_base(request->job.id, request->key, request->sheet,
                                              preview_side_label(request->side), request->dpi);
  for (const char* extension : {"jpg", "png"}) {
    const fs::path candidate = request->folder / fmt::format("{}.{}", base, extension);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0) continue;
    // An empty file is no picture; it is removed and the next extension tried, and with neither
    // left the side is drawn again.
    if (st.st_size == 0) {
      std::error_code ignored;
      fs::remove(candidate, ignored);
      continue;
    }
    touch_file(candidate);
    touch_file(request->pdf);
    // The reply carries the pixel size, which the name does not tell, so it is read from the
    // stored file.
    auto size = stored_image_size(candidate);
    if (!size) return request->fail(std::move(size.error()));
    return reply_image(std::move(request), candidate, size->width, size->height);
  }
  render_and_store(std::move(request), base);
}

// Under the job's build lock: unless another request built it meanwhile, prunes the
// job's stale files and writes the preview PDF.
void build_locked(Request request, AsyncMutex::Guard guard) {
  // Checked again because with_plan looked before waiting for the lock, and the previous holder
  // may have built this very PDF. The lock is given up before serving, as the drawing needs only
  // the finished file.
  if (non_empty(request->pdf)) {
    { [[maybe_unused]] AsyncMutex::Guard released = std::move(guard); }
    return serve_image(std::move(request));
  }
  // An empty file in its place is removed here, under the lock: outside it, the
  // removal could meet the rename of a PDF that another request just built.
  std::error_code ignored;
  fs::remove(request->pdf, ignored);
  // Files of other states of the job go before a new one is added. Keys of requests still running
  // are registered and stay, so their PDFs are not taken from under them.
  if (auto pruned =
          prune_stale_previews(request->folder, *request->state->preview_keys(), request->job.id, request->key);
      !pruned) {
    return request->fail(std::move(pruned.error()));
  }
  // The name holds no mark of the request: the build lock is what keeps two builds from writing to
  // the same temporary file.
  const fs::path temp =
      request->folder / preview_build_name(request->job.id, request->key, request->sheet);
  auto& runtime = *request->runtime;
  runtime
      .spawn_blocking("preview_build",
                      [job = request->job, plan = request->planned.plan, shift = request->shift, temp,
                       pdf = request->pdf,
                       origins = svg_origins(request->state->input_origins(), request->job.inputs)]() mutable {
                        // Job and plan are copied into the task, since the request keeps both for
                        // drawing the side later.
                        return build_preview_pdf_task(job, plan, shift, temp, pdf, std::move(origins));
                      })
      .then([request = std::move(request), guard = std::move(guard)](auto outcome) mutable {
        { [[maybe_unused]] AsyncMutex::Guard released = std::move(guard); }
        // The lock is given back whatever the outcome and before the request goes on, so a waiting
        // request of the job can enter build_locked while this one draws its picture.
        if (!outcome) return request->fail(fmt::format("Preview build join: {}", outcome.error().message()));
        if (!*outcome) return request->fail(std::move(outcome->error()));
        serve_image(std::move(request));
      });
}

// From the plan on: the key, its registration, the folder, the PDF (built when
// missing) and the image.
void with_plan(Request request) {
  // The shift belongs to the key because it goes into the PDF along with the job.
  request->key = preview_cache_key(request->job, request->shift);
  // Registered before the folder is searched: from here on another request's prune of the same job
  // leaves files under this key alone.
  request->registration.emplace(remember_preview_key(request->state->preview_keys(), request->job.id, request->key));
  auto folder = cache_subdir("previews");
  if (!folder) return request->fail(std::move(folder.error()));
  request->folder = std::move(*folder);
  sweep_stale_cache_files(request->folder);
  request->pdf = request->folder / preview_pdf_name(request->job.id, request->key, request->sheet);
  // No lock is needed to use a finished PDF, since build_preview_pdf_task gives it this name only
  // by a rename.
  if (non_empty(request->pdf)) return serve_image(std::move(request));
  auto lock = preview_build_lock(request->state->preview_build_locks(), request->job.id);
  // Runs once the lock is granted. Requests of one job queue here whatever their sheet or key, as
  // the prune covers the whole job.
  lock->lock([request = std::move(request)](AsyncMutex::Guard guard) mutable {
    build_locked(std::move(request), std::move(guard));
  });
}

}  // namespace

// Letter case is ignored, surrounding spaces are not: "Back" is accepted, " back" is refused.
std::expected<PreviewSide, std::string> parse_preview_side(std::string_view text) {
  if (core::equals_ignoring_ascii_case(text, "front")) return PreviewSide::Front;
  if (core::equals_ignoring_ascii_case(text, "back")) return PreviewSide::Back;
  return std::unexpected(fmt::format("Unknown preview side '{}': expected 'front' or 'back'", text));
}

// The label is part of the stored image's name, so a new wording would leave existing images
// unfound.
std::string_view preview_side_label(PreviewSide side) { return side == PreviewSide::Front ? "front" : "back"; }

// The sheets are made as an export makes them, one at a time (a data merge's expanded
// over its records), and only the one shown is kept, with its marks and its drawn
// fields: the preview never holds every sheet's marks nor the whole expansion, and its
// PDF is that sheet alone.
std::expected<PlannedPreview, std::string> plan_for_preview_task(const core::Job& job, std::uint32_t number,
                                                                 PreviewSide side,
                                                                 const std::function<bool()>& cancelled) {
  auto planned = plan_export(job, cancelled);
  if (!planned) return std::unexpected(command_error_text(planned.error()));
  const OutputSheets sheets(job, *planned);
  // Sheets count from 1. The code below dereferences `shown` relying on this test and on a pass
  // that ended without error.
  if (number == 0 || number > sheets.size()) return std::unexpected(out_of_range(number, sheets.size()));
  std::optional<folv::plan::PlannedSheet> shown;
  VdpOverlays overlays;
  auto made = sheets.for_each(
      [&](const folv::plan::PlannedSheet& sheet,
          const folv::sheet::SheetOverlay* overlay) -> std::expected<void, PipelineError> {
        shown = sheet;
        if (overlay) overlays.emplace(sheet.index, *overlay);
        return {};
      },
      1, number);
  if (!made) return std::unexpected(made.error().message());
  if (side == PreviewSide::Back && shown->back.empty()) return std::unexpected(no_back(number));
  // The plan is moved out only after the pass over the sheets, since `sheets` was built from it.
  // Overlays are handed on only for a data merge; otherwise the pointer is null.
  PlanOutput one{.base_plan = {},
                 .plan = std::move(planned->plan),
                 .overlays = job.vdp ? std::make_shared<const VdpOverlays>(std::move(overlays)) : nullptr,
                 .deferred = std::nullopt};
  one.plan.sheets.push_back(std::move(*shown));
  // The back is page 2 of the sheet's PDF, the front page 1; preview_shown reads the number the
  // same way.
  return PlannedPreview{.plan = std::move(one), .page = side == PreviewSide::Back ? 2u : 1u};
}

std::expected<void, std::string> build_preview_pdf_task(const core::Job& job, const PlanOutput& plan,
                                                        folv::sheet::DuplexShift shift, const fs::path& temp_path,
                                                        const fs::path& pdf_path, SvgOrigins svg_origins) {
  if (auto written = write_preview_pdf(job, plan, shift, temp_path, std::move(svg_origins)); !written) {
    return std::unexpected(written.error().message());
  }
  std::error_code ec;
  // The PDF takes its final name only when complete, so a request that finds it non-empty without
  // the lock does not read half a file. build_locked puts both paths in the previews folder, so
  // the file only changes its name there.
  fs::rename(temp_path, pdf_path, ec);
  if (ec) return std::unexpected(fmt::format("Preview rename failed: {}", ec.message()));
  return {};
}

// Collects, for one side, the text that names it in errors and the distinct PDF pages placed on
// it. Four cells with the same input page give one entry, and a file name is listed once, in order
// of first use: "sheet 3 back of a.pdf, b.pdf".
ShownSide preview_shown(const core::Job& job, const PlanOutput& plan, std::uint32_t page) {
  if (plan.plan.sheets.empty()) return {.text = "the sheet", .pdf_pages = {}};
  const folv::plan::PlannedSheet& sheet = plan.plan.sheets.front();
  ShownSide shown;
  std::vector<std::string_view> names;
  for (const folv::plan::PlacedCell& cell : page == 2 ? sheet.back : sheet.front) {
    // Cells without a source, or whose input is not among the job's, add nothing.
    if (!cell.source) continue;
    const auto input = std::ranges::find(job.inputs, cell.source->input, &core::Input::id);
    if (input == job.inputs.end()) continue;
    if (std::ranges::find(names, input->filename) == names.end()) names.push_back(input->filename);
    const bool listed = std::ranges::any_of(shown.pdf_pages, [&](const ShownPage& shown_page) {
      return shown_page.stored_path == input->stored_path && shown_page.page == cell.source->page;
    });
    // Inputs of other kinds still give their name to the text, but only PDF pages are charged for
    // in render_preview_task.
    if (input->kind == core::InputKind::Pdf && !listed)
      shown.pdf_pages.push_back({input->filename, input->stored_path, cell.source->page});
  }
  shown.text = fmt::format("sheet {} {}{}{}", sheet.index, page == 2 ? "back" : "front", names.empty() ? "" : " of ",
                           fmt::join(names, ", "));
  return shown;
}

std::expected<folv::render::RgbaImage, std::string> render_preview_task(const fs::path& pdf_path, std::uint32_t page,
                                                                        std::uint32_t dpi, const ShownSide& shown) {
  {
    // The side's pages together, as the renderer holds them to draw the side.
    const std::shared_ptr<folv::pdf::DecodeBudget>& budget = folv::pdf::process_decode_budget();
    // Charges the pages of the side one after the other while holding the earlier ones, so a side
    // too large for the budget is refused with the page that did not fit named. The block closes
    // before the drawing, so these objects do not outlive the check.
    folv::render::RenderCharges charges(budget);
    folv::pdf::DecodeCharge charge(budget);
    for (const ShownPage& shown_page : shown.pdf_pages) {
      if (charges.take(shown_page.stored_path, shown_page.page, dpi, 0, charge)) continue;
      return std::unexpected(fmt::format(
          "{}: {}", shown.text,
          folv::render::render_error_message(folv::render::over_budget_failure(
              fmt::format("{}: page {}", shown_page.filename, shown_page.page), budget->capacity()))));
    }
  }
  auto image = folv::render::render_within_budget(pdf_path, page, dpi, "the sheet's picture");
  if (!image) {
    return std::unexpected(
        fmt::format("{}: {}", shown.text, folv::render::render_error_message(std::move(image.error()))));
  }
  return std::move(*image);
}

void preview_render(std::shared_ptr<AppState> state, std::shared_ptr<PrinterProfilesState> profiles, Runtime& runtime,
                    const core::Ulid& id, std::uint32_t sheet, std::string side_text, std::uint32_t dpi, Reply reply,
                    std::function<bool()> cancelled) {
  auto job = state->jobs().get(id);
  // These checks need no task and come before the planning is started; with no request made yet,
  // they call `reply` directly.
  if (!job) return reply(std::unexpected(job_not_found(id)));
  if (job->inputs.empty()) {
    return reply(std::unexpected(std::string("No inputs attached – add a file before requesting a preview.")));
  }
  if (!profiles) return reply(std::unexpected(std::string("The printer profile store is not available")));
  auto shift = resolve_printer_profile(job->printer_profile, *profiles);
  if (!shift) return reply(std::unexpected(std::move(shift.error())));
  auto side = parse_preview_side(side_text);
  if (!side) return reply(std::unexpected(std::move(side.error())));
  auto request = std::make_unique<PreviewRequest>(PreviewRequest{.state = std::move(state),
                                                                 .runtime = &runtime,
                                                                 .job = std::move(*job),
                                                                 .sheet = sheet,
                                                                 .side = *side,
                                                                 .dpi = dpi,
                                                                 .shift = *shift,
                                                                 .planned = {},
                                                                 .key = {},
                                                                 .registration = {},
                                                                 .folder = {},
                                                                 .pdf = {},
                                                                 .reply = std::move(reply)});
  runtime
      .spawn_blocking("preview_plan",
                      [job = request->job, sheet, side = *side, cancelled = std::move(cancelled)] {
                        // `cancelled` is handed to the planning alone; the later steps do not ask
                        // it.
                        return plan_for_preview_task(job, sheet, side, cancelled);
                      })
      .then([request = std::move(request)](auto outcome) mutable {
        if (!outcome) return request->fail(fmt::format("Plan join: {}", outcome.error().message()));
        if (!*outcome) return request->fail(std::move(outcome->error()));
        request->planned = std::move(**outcome);
        with_plan(std::move(request));
      });
}

}  // namespace folvane
