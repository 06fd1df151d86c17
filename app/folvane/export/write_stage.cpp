/*
 * Turns a planned job into its output PDF, plus a second PDF when the cover goes to a file of its
 * own. write_export drives the work: it starts the page checks, renders the proof pictures through
 * a temporary document, opens the writers on the partial files, then appends the cover, the proof
 * overview, the duplicated first sheet and the plan's sheets in that order. One PageForms serves
 * the temporary document and the final ones, so the check begins before any page is written. Once
 * the final writers are open, a failure or cancel goes through give_up, which settles the check
 * and then abandons the page files. Cancelling is polled between pieces of work, not inside them.
 */
#include "folvane/export/write_stage.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "folv/color/output_profile.hpp"
#include "folv/core/id.hpp"
#include "folv/core/job_bleed.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "folv/render/render_access.hpp"
#include "folv/render/render_charge.hpp"
#include "folv/sheet/marks/mark_drawing.hpp"
#include "folv/sheet/pdfx/validator.hpp"
#include "folv/sheet/writer/body_cover.hpp"
#include "folv/sheet/writer/writer_utils.hpp"
#include "folvane/export/form_lifetimes.hpp"
#include "folvane/export/output_sheets.hpp"
#include "folvane/export/pipeline_color.hpp"
#include "folvane/export/preview_pdf.hpp"
#include "folvane/files/file_bytes.hpp"
#include "folvane/files/file_removal.hpp"
#include "folvane/files/path_text.hpp"
#include "folvane/inputs/cache_dirs.hpp"

namespace folvane {

namespace core = folv::core;
namespace plan = folv::plan;
namespace sheet = folv::sheet;
namespace fs = std::filesystem;

namespace {

PipelineError proof_error(std::string_view inner) {
  return PipelineError(PipelineCode::ProofOverviewError, fmt::format("Proof overview failed: {}", inner));
}

PipelineError write_error(std::string message) { return PipelineError(PipelineCode::WriteError, std::move(message)); }

// An error text of a removal, or none when the file is gone (or never was).
std::optional<std::string> remove_file(const fs::path& path) {
  if (const std::error_code error = remove_file_if_present(path)) return error.message();
  return std::nullopt;
}

// `error`, which ends a write before its files are complete, once each writer's page file
// is given up: a temporary file that stays is named after it.
PipelineError abandoning_page_files(PipelineError error, std::initializer_list<sheet::PdfWriter*> writers) {
  // Only the text grows: the first failure's code is kept, so a cancel is still reported as a
  // cancel when a page file cannot be given up.
  std::string message = error.message();
  for (sheet::PdfWriter* writer : writers) {
    // The cover's writer is null when the cover has no file of its own.
    if (writer == nullptr) continue;
    if (auto abandoned = writer->abandon_page_file(); !abandoned) message += "; " + abandoned.error().text();
  }
  return PipelineError(error.code(), std::move(message));
}

std::map<core::InputId, fs::path> input_paths(const core::Job& job) {
  std::map<core::InputId, fs::path> paths;
  for (const core::Input& input : job.inputs) paths.insert_or_assign(input.id, input.stored_path);
  return paths;
}

// The converted inputs' variants, under which their pages were embedded.
std::map<core::InputId, std::string> input_variants(const core::Job& job) {
  std::map<core::InputId, std::string> variants;
  for (const core::Input& input : job.inputs) variants.insert_or_assign(input.id, input_variant(job, input));
  return variants;
}

// A sheet with an empty back gives one page instead of two, so page numbers cannot be worked out
// from sheet numbers.
bool has_back(const plan::PlannedSheet& sheet) { return !sheet.back.empty(); }

std::expected<std::optional<sheet::OutputIntentProfile>, PipelineError> export_intent(const core::Job& job,
                                                                                      const fs::path& icc_dir) {
  // Both conditions are needed to go without an intent: PDF 1.7 with any other colour mode still
  // loads the profile, and an unreadable profile file then ends the export.
  if (job.color.flavour == core::PdfFlavour::Pdf17 && job.color.mode == core::ColorMode::PassThrough) {
    return std::nullopt;
  }
  auto intent = load_output_intent(job.color.output_profile, icc_dir);
  if (!intent) return std::unexpected(intent.error());
  // PDF/X stores the profile: its encoding goes on while the pages are written.
  if (job.color.flavour != core::PdfFlavour::Pdf17) sheet::begin_deflate(*intent);
  return std::move(*intent);
}

// Counts the completed steps and reports each.
class StepCounter {
 public:
  // `total` has to equal the number of step() calls to come, or the last report falls short of the
  // end or runs past it.
  StepCounter(ProgressSink& sink, std::uint32_t total) : sink_(sink), total_(total) {}
  void step() {
    // Counted before reporting: with a total of 5 the reports run from 1 of 5 to 5 of 5, and a
    // total of 0 is never reported because nothing steps.
    ++done_;
    sink_.progress(progress_percent(done_, total_), done_, total_);
  }

 private:
  ProgressSink& sink_;
  std::uint32_t total_;
  std::uint32_t done_ = 0;
};

// Writes every sheet side into a temporary document and makes a picture of each page.
std::expected<std::vector<sheet::ProofPicture>, PipelineError> render_proof_pictures(
    const WriteRequest& request, const OutputSheets& sheets, const sheet::WriterOptions& options,
    sheet::FormProvider& inputs, const ProgressSink& sink, const std::shared_ptr<folv::pdf::DecodeBudget>& budget) {
  auto intent = export_intent(request.job, request.icc_dir);
  if (!intent) return std::unexpected(intent.error());
  sheet::PdfWriter base = new_export_writer(request.job, options, std::move(*intent));
  auto root = cache_root();
  if (!root) return std::unexpected(proof_error(root.error()));
  // The fresh Ulid in the name keeps exports that share the cache folder from writing over each
  // other's base file.
  const fs::path base_file = *root / fmt::format("proofbase_{}.pdf", core::Ulid::generate().to_string());
  if (auto streamed = base.write_pages_to(base_file); !streamed) {
    return std::unexpected(proof_error(fmt::format("base file: {}", streamed.error().message())));
  }
  std::vector<std::string> captions;
  std::uint32_t n = 0;
  auto drawn = sheets.for_each([&](const plan::PlannedSheet& sheet,
                                   const folv::sheet::SheetOverlay* overlay) -> std::expected<void, PipelineError> {
    ++n;
    if (auto stop = check_cancelled(sink); !stop) return stop;
    for (core::Side side : {core::Side::Front, core::Side::Back}) {
      if (side == core::Side::Back && !has_back(sheet)) continue;
      const bool front = side == core::Side::Front;
      if (auto appended = base.append_sheet_page(sheet, inputs, side, overlay); !appended) {
        return std::unexpected(
            proof_error(fmt::format("base sheet {} {}: {}", n, front ? "front" : "back", appended.error().message())));
      }
      // One caption is added for each page appended, so caption k belongs to page k + 1, as
      // make_proof_pictures expects. A two-sided sheet 1 and a one-sided sheet 2 give three
      // captions: sheet 1 front, sheet 1 back, sheet 2 front.
      captions.push_back(fmt::format("Sheet {} \u2013 {}", n, front ? "Front" : "Back"));
    }
    return {};
  });
  // Until it is finished the base file is a temporary one of its writer.
  if (!drawn) return std::unexpected(abandoning_page_files(std::move(drawn.error()), {&base}));

  // The result is kept here instead of being returned from either branch, so that the base file is
  // removed after success and failure alike.
  std::expected<std::vector<sheet::ProofPicture>, PipelineError> pictures;
  if (auto finished = std::move(base).finish(base_file); !finished) {
    pictures = std::unexpected(proof_error(fmt::format("base finalize: {}", finished.error().message())));
  } else {
    pictures = make_proof_pictures(request.job, request.icc_dir, base_file, std::move(captions), request.workers, sink,
                                   budget);
  }
  // Removal has to wait until the pictures are made, since the renderer reads the pages from this
  // file. A file that stays turns even a successful rendering into an error.
  if (const std::optional<std::string> removal = remove_file(base_file)) {
    const std::string left = fmt::format("cannot remove {}: {}", path_text(base_file), *removal);
    // A failure or a cancel stays the one reported, the file left named after it.
    if (!pictures)
      return std::unexpected(PipelineError(pictures.error().code(), pictures.error().message() + "; " + left));
    return std::unexpected(proof_error(left));
  }
  if (!pictures) return pictures;
  // A plan without sheets gives no captions and so no pictures, which leaves the overview nothing
  // to show.
  if (pictures->empty()) return std::unexpected(proof_error("no thumbnails were produced"));
  return pictures;
}

// The pages of one base document shared out to the picture workers, and the failure
// of the lowest page that failed.
class PictureQueue {
 public:
  explicit PictureQueue(std::size_t count) : count_(count) {}

  // The next page index to picture, or none once all are taken or one has failed.
  std::optional<std::size_t> take() {
    // After a failure no new page is handed out, but pages already taken run to their end. Indices
    // are handed out in rising order, so every page below a failed one has been taken by then and
    // can still report its own failure.
    if (failed_.load()) return std::nullopt;
    // Each index goes to one worker only. The counter may run past the count: with 3 pages and 2
    // workers, 0, 1 and 2 are handed out and the later 3 and 4 are refused below.
    const std::size_t k = next_.fetch_add(1);
    if (k >= count_) return std::nullopt;
    return k;
  }
  void fail(std::size_t k, PipelineError error) {
    std::lock_guard lock(mutex_);
    // If page index 5 fails and then 3, the failure of 3 replaces it; a later failure of 4 changes
    // nothing. Of two failures with the same index the first stays.
    if (!failure_ || k < failure_->first) failure_.emplace(k, std::move(error));
    failed_.store(true);
  }
  // Reads and moves the failure without the lock, so it may be called only once the workers have
  // been joined.
  std::optional<PipelineError> failure() && {
    if (!failure_) return std::nullopt;
    return std::move(failure_->second);
  }

 private:
  std::size_t count_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::optional<std::pair<std::size_t, PipelineError>> failure_;
};

// One picture from the worker's buffer: converted to CMYK through `mapper` when there
// is one, then compressed.
std::expected<sheet::ProofPicture, PipelineError> encode_picture(const folv::render::RgbaImage& image,
                                                                 std::string caption, SampleMapper* mapper) {
  const std::string_view rgba(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size());
  // Declared outside the branch because the thumbnail below holds only a view of these bytes,
  // which must live until the encoding returns.
  std::optional<std::string> cmyk;
  if (mapper != nullptr) {
    // The mapper takes three channels, so transparency is first laid onto white: each pixel goes
    // from 4 bytes to 3.
    auto mapped = mapper->map_rgb(sheet::rgba_over_white(rgba));
    if (!mapped) {
      return std::unexpected(proof_error(fmt::format("thumbnail '{}' colour conversion: {}", caption, mapped.error())));
    }
    // The mapper answers in two layers: an error, or success with no new pixels. The second is
    // refused too, because there would be no CMYK samples to encode.
    if (!*mapped) {
      return std::unexpected(
          proof_error(fmt::format("thumbnail '{}' colour conversion left the pixels unchanged", caption)));
    }
    cmyk = std::move(**mapped);
  }
  const sheet::ProofThumbnail thumbnail{.format = cmyk ? sheet::ProofThumbnail::Format::Cmyk
                                                       : sheet::ProofThumbnail::Format::Rgba,
                                        .pixels = cmyk ? std::string_view(*cmyk) : rgba,
                                        .caption = std::move(caption),
                                        .width = image.width,
                                        .height = image.height};
  auto encoded = sheet::encode_proof_picture(thumbnail);
  if (!encoded) return std::unexpected(proof_error(encoded.error().message()));
  return std::move(*encoded);
}

std::expected<void, PipelineError> finish_export_document(sheet::PdfWriter writer, const fs::path& partial) {
  auto finished = std::move(writer).finish(partial);
  if (finished) return {};
  std::string message = fmt::format("Finalise failed: {}", finished.error().message());
  // A failed finish may leave part of a document behind. It is removed here, as write_export
  // returns this result directly without going through give_up.
  if (auto removal = remove_file(partial)) {
    message += fmt::format("; the partial file {} could not be removed: {}", path_text(partial), *removal);
  }
  return std::unexpected(PipelineError(PipelineCode::FinaliseError, std::move(message)));
}

std::expected<void, PipelineError> finish_export_with_cover(sheet::PdfWriter body, sheet::PdfWriter cover,
                                                            const fs::path& partial, const fs::path& cover_partial) {
  auto finished = sheet::finish_body_and_cover(std::move(body), std::move(cover), partial, cover_partial);
  if (finished) return {};
  std::string message = fmt::format("Finalise failed: {}", finished.error().message());
  // Both files are removed whichever of the two failed, since the body and its cover belong to one
  // export.
  for (const fs::path& path : {partial, cover_partial}) {
    if (auto removal = remove_file(path)) {
      message += fmt::format("; the partial file {} could not be removed: {}", path_text(path), *removal);
    }
  }
  return std::unexpected(PipelineError(PipelineCode::FinaliseError, std::move(message)));
}

// Failing to start writing into a partial file is reported under the same code and prefix as
// failing to finish it.
PipelineError stream_error(const core::CoreError& error) {
  return PipelineError(PipelineCode::FinaliseError, fmt::format("Finalise failed: {}", error.message()));
}

}  // namespace

// The proof's base document and the final document share these options. The spine width is not set
// here: write_export adds it to a copy for a cover with its own file.
sheet::WriterOptions export_writer_options(const core::Job& job, const plan::Plan& plan,
                                           sheet::DuplexShift duplex_shift) {
  sheet::WriterOptions options;
  options.title = job.name;
  options.sheet_size_pt = plan.sheet_size_pt;
  options.bleed_extent = core::widest_bleed(job);
  options.duplex_shift = duplex_shift;
  options.flavour = job.color.flavour;
  options.auto_bleed = job.bleed.auto_bleed;
  return options;
}

sheet::PdfWriter new_export_writer(const core::Job& job, const sheet::WriterOptions& options,
                                   std::optional<sheet::OutputIntentProfile> intent) {
  sheet::PdfWriter writer(options, sheet::mark_drawing());
  writer.set_input_paths(input_paths(job));
  writer.set_input_variants(input_variants(job));
  // Pass-through counts as CMYK even under a profile that is not; the RGB family needs both a
  // non-CMYK profile and another colour mode.
  const bool cmyk =
      folv::sheet::is_cmyk_profile(job.color.output_profile) || job.color.mode == core::ColorMode::PassThrough;
  writer.set_output_family(cmyk ? sheet::OutputFamily::Cmyk : sheet::OutputFamily::Rgb);
  writer.set_output_intent(std::move(intent));
  return writer;
}

std::expected<sheet::OutputIntentProfile, PipelineError> load_output_intent(core::OutputProfile profile,
                                                                            const fs::path& icc_dir) {
  const std::string_view file_name = folv::color::output_profile_file(profile);
  // The profile's identifier in the output intent is its file name without ".icc".
  const std::string identifier(file_name.substr(0, file_name.size() - 4));
  const fs::path file = icc_dir / file_name;
  auto bytes = read_file_bytes(file);
  if (!bytes) {
    std::string message = fmt::format("Output colour profile failed: cannot read {}: {}", path_text(file),
                                      std::generic_category().message(bytes.error()));
    // These three have no free characterization data: the program cannot ship them.
    const bool licensed = profile == core::OutputProfile::CoatedFogra27 || profile == core::OutputProfile::Gracol2013 ||
                          profile == core::OutputProfile::Gracol2013Unc;
    // The hint is given only when the file does not exist; for one that is there but cannot be
    // read, the system's error text says more.
    if (licensed && bytes.error() == ENOENT) {
      message += fmt::format(
          " ({}.icc is not included with Folvane: put your licensed copy of it into {}, "
          "or name another folder in FOLVANE_ICC_DIR)",
          identifier, path_text(icc_dir));
    }
    return std::unexpected(PipelineError(PipelineCode::OutputIntentError, std::move(message)));
  }
  // The profile's bytes sit behind a shared pointer to const, so copying the intent for a second
  // writer does not copy them.
  return sheet::OutputIntentProfile{std::make_shared<const std::string>(std::move(*bytes)), identifier};
}

std::expected<std::vector<sheet::ProofPicture>, PipelineError> make_proof_pictures(
    const core::Job& job, const fs::path& icc_dir, const fs::path& base_file, std::vector<std::string> captions,
    std::uint32_t workers, const ProgressSink& sink, const std::shared_ptr<folv::pdf::DecodeBudget>& budget) {
  // PDF/X under a CMYK output intent takes no device RGB, whatever the inputs' mode.
  const bool convert = folv::sheet::is_cmyk_profile(job.color.output_profile) &&
                       (job.color.flavour != core::PdfFlavour::Pdf17 || converts_any_input(job));
  // What one picture holds while it is made: its RGBA pixels and, converted, the RGB laid
  // onto white and the CMYK made of them.
  const std::uint64_t bytes_per_pixel = convert ? 4 + 3 + 4 : 4;
  const ColorSettings settings = color_settings(job.color, icc_dir);
  // Sized in advance so that each worker stores into the slot of the page it took: no lock is
  // needed, and the order follows the pages, not the moment they are done.
  std::vector<sheet::ProofPicture> pictures(captions.size());
  PictureQueue queue(captions.size());
  // Each thread runs this once with its own mapper, pixel buffer and charges; the queue, the
  // captions and the picture slots are what the threads share.
  auto work = [&] {
    std::unique_ptr<SampleMapper> mapper;
    if (convert) {
      auto made = new_color_mapper(settings);
      // No page has been taken yet, so the failure is filed under index 0, where it outranks that
      // of any later page.
      if (!made) return queue.fail(0, proof_error(fmt::format("thumbnail colour conversion: {}", made.error())));
      mapper = std::move(*made);
    }
    folv::render::RgbaImage image;
    folv::render::RenderCharges charges(budget);
    while (const std::optional<std::size_t> k = queue.take()) {
      // Asked after a page is taken, so the cancel is filed under that page, and a failure of a
      // lower page is still the one reported.
      if (sink.is_cancelled()) return queue.fail(*k, PipelineError::cancelled());
      const auto page = static_cast<std::uint32_t>(*k + 1);
      // The picture's pixels, and what the renderer decodes while it makes them.
      folv::pdf::DecodeCharge charge(budget);
      // Charged before the renderer allocates anything. The 96 has to match the dpi of the
      // rendering below, or the charge would describe a picture of another size.
      if (!charges.take(base_file, page, 96, bytes_per_pixel, charge)) {
        return queue.fail(
            *k, proof_error(fmt::format("thumbnail of page {}: {}", page,
                                        folv::pdf::StreamDecodeError::over_budget(charge.capacity()).text())));
      }
      // A missing renderer gets a code of its own, as it says nothing about this page; other
      // failures name the page.
      if (auto rendered = folv::render::render_into_with_renderer(base_file, page, 96, image); !rendered) {
        return queue.fail(
            *k, rendered.error().is_unavailable()
                    ? PipelineError(PipelineCode::RendererUnavailable, rendered.error().reason())
                    : proof_error(fmt::format("thumbnail render page {}: {}", page, rendered.error().message())));
      }
      auto encoded = encode_picture(image, std::move(captions[*k]), mapper.get());
      if (!encoded) return queue.fail(*k, std::move(encoded.error()));
      pictures[*k] = std::move(*encoded);
    }
  };
  // A helper's exception becomes the failure; the calling thread's propagates once the
  // helpers are joined.
  auto helper = [&] {
    // An exception leaving a thread's function would terminate the program. The page it came from
    // is not known here, so index 0 stands in.
    try {
      work();
    } catch (const std::exception& error) {
      queue.fail(0, proof_error(error.what()));
    }
  };
  // The calling thread is one of these. 8 workers for 3 pictures give 3 threads, two of them
  // helpers; 0 workers give 1. The inner max keeps the upper bound from falling below the lower
  // one, which std::clamp does not allow.
  const std::size_t threads = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(captions.size(), 1));
  {
    // The block ends by joining the helpers, also when work() throws. They use the queue, pictures
    // and captions by reference, so none may outlive this scope.
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(helper);
    work();
  }
  if (auto failure = std::move(queue).failure()) return std::unexpected(std::move(*failure));
  return pictures;
}

namespace {

// The cover's outside and inside, each page boxed as the flat cover.
std::expected<void, PipelineError> append_cover(sheet::PdfWriter& writer, const plan::CoverPlan& cover,
                                                PageForms& inputs) {
  const core::Rect& trim = cover.trim_rect_pt;
  for (core::Side side : {core::Side::Front, core::Side::Back}) {
    // The override takes corners where the trim has a size: x = 10 and w = 200 give a right edge
    // of 210.
    writer.set_page_box_override(sheet::PageBoxOverride{cover.media_size_pt.w, cover.media_size_pt.h, trim.x, trim.y,
                                                        trim.x + trim.w, trim.y + trim.h});
    auto appended = writer.append_sheet_page(cover.sheet, inputs, side);
    // Reset before the result is looked at. The writer may be the one that goes on to write the
    // sheets, and their pages must not get the cover's boxes.
    writer.set_page_box_override(std::nullopt);
    if (!appended) {
      return std::unexpected(write_error(fmt::format(
          "Cover {} failed: {}", side == core::Side::Front ? "outside" : "inside", appended.error().message())));
    }
  }
  return {};
}

// The first sheet once more, with every mark.
std::expected<void, PipelineError> append_first_with_full_marks(sheet::PdfWriter& writer, const OutputSheets& sheets,
                                                                PageForms& inputs) {
  return sheets.first_with_full_marks(
      [&](const plan::PlannedSheet& sheet,
          const folv::sheet::SheetOverlay* overlay) -> std::expected<void, PipelineError> {
        if (auto front = writer.append_sheet_page(sheet, inputs, core::Side::Front, overlay); !front) {
          return std::unexpected(
              write_error(fmt::format("Duplicated first sheet (front) failed: {}", front.error().message())));
        }
        // A first sheet without a back is duplicated as a single page.
        if (!has_back(sheet)) return {};
        if (auto back = writer.append_sheet_page(sheet, inputs, core::Side::Back, overlay); !back) {
          return std::unexpected(
              write_error(fmt::format("Duplicated first sheet (back) failed: {}", back.error().message())));
        }
        return {};
      });
}

// Every sheet in plan order, a step each; the forms of the pages no later sheet shows are
// dropped once it is written.
std::expected<void, PipelineError> append_sheets(sheet::PdfWriter& writer, const OutputSheets& sheets,
                                                 PageForms& inputs, StepCounter& steps, ProgressSink& sink) {
  const FormLifetimes lifetimes(sheets.pages().sheets, sheets.repeats_pages());
  std::size_t position = 0;
  return sheets.for_each([&](const plan::PlannedSheet& sheet,
                             const folv::sheet::SheetOverlay* overlay) -> std::expected<void, PipelineError> {
    // Counted up first, so the plan's first sheet is position 1 both in the error texts and for
    // the form lifetimes.
    ++position;
    if (auto stop = check_cancelled(sink); !stop) return stop;
    if (auto appended = writer.append_sheet_page(sheet, inputs, core::Side::Front, overlay); !appended) {
      return std::unexpected(
          write_error(fmt::format("Sheet {} front failed: {}", position, appended.error().message())));
    }
    if (has_back(sheet)) {
      if (auto appended = writer.append_sheet_page(sheet, inputs, core::Side::Back, overlay); !appended) {
        return std::unexpected(
            write_error(fmt::format("Sheet {} back failed: {}", position, appended.error().message())));
      }
    }
    // Has to follow the back side: dropping forms after the front could take away one that the
    // back still places.
    lifetimes.written(sheet, position, writer);
    steps.step();
    // The listener gets the sheet's own index, not the position counted here, and hears of the
    // front only once the back is written too.
    sink.sheet_ready(sheet.index, core::Side::Front);
    if (has_back(sheet)) sink.sheet_ready(sheet.index, core::Side::Back);
    return {};
  });
}

}  // namespace

std::expected<void, PipelineError> write_export(const WriteRequest& request, ProgressSink& sink,
                                                const EmbedOptions& embed) {
  const plan::Plan& plan = request.plan.plan;
  const OutputSheets sheets(request.job, request.plan, request.workers);
  const bool cover_used = !std::holds_alternative<cover_output::NoCover>(request.cover);
  // Later code dereferences plan.cover whenever a cover is used and relies on this test.
  if (cover_used && !plan.cover) {
    return std::unexpected(
        PipelineError(PipelineCode::CoverError, "A cover output was requested but the plan has no cover"));
  }
  const bool duplicate = request.duplicate_first_sheet_full_marks && sheets.size() > 0;
  // Each flag adds 0 or 1: an overview, a cover, no duplicate and 10 sheets make 12 steps. Making
  // the proof pictures counts no step of its own; the overview's step comes when its page is
  // appended.
  const auto total =
      static_cast<std::uint32_t>(request.prepend_signature_overview + cover_used + duplicate + sheets.size());
  StepCounter steps(sink, total);
  const sheet::WriterOptions options = export_writer_options(request.job, plan, request.duplex_shift);

  // Every placed page is checked on a thread of its own while the writer writes into
  // the partial files, each form the check makes handed on to the writer. Whatever ends
  // the write, a page that failed its check makes the export's error the check's, with
  // every page failure.
  PageForms inputs(request.job, request.icc_dir, embed);
  inputs.start_check(sheets.pages(), sink);
  // Has to be used on every error return after start_check, so that the page failures found by the
  // check are not lost behind a later error.
  const auto settled = [&](PipelineError error) {
    if (auto checked = inputs.finish_check(); !checked) return std::move(checked.error());
    return error;
  };
  std::vector<sheet::ProofPicture> pictures;
  if (request.prepend_signature_overview) {
    // Done before the partial files are begun, so a failure here has no page file of the final
    // document to give up.
    auto rendered = render_proof_pictures(request, sheets, options, inputs, sink, embed.decode_budget);
    if (!rendered) return std::unexpected(settled(rendered.error()));
    pictures = std::move(*rendered);
  }
  auto intent = export_intent(request.job, request.icc_dir);
  if (!intent) return std::unexpected(settled(intent.error()));
  // The intent is copied here because a cover with its own file takes the original below.
  sheet::PdfWriter writer = new_export_writer(request.job, options, *intent);
  // Every writer writes its pages into its partial file as they are made; a cover sheet
  // with a file of its own has a writer of its own.
  const auto* separate = std::get_if<cover_output::SeparateFile>(&request.cover);
  std::optional<sheet::PdfWriter> cover_file;
  if (separate) {
    sheet::WriterOptions cover_options = options;
    cover_options.spine_width_mm = plan.cover->spine_mm;
    cover_file.emplace(new_export_writer(request.job, cover_options, std::move(*intent)));
    // Both files carry the same creation time, as parts of one export.
    cover_file->set_created(writer.created());
    if (auto streamed = cover_file->write_pages_to(separate->partial_path); !streamed) {
      return std::unexpected(settled(stream_error(streamed.error())));
    }
  }
  sheet::PdfWriter* cover_own = cover_file ? &*cover_file : nullptr;
  if (auto streamed = writer.write_pages_to(request.partial_path); !streamed) {
    return std::unexpected(abandoning_page_files(settled(stream_error(streamed.error())), {cover_own}));
  }
  // Without a file of its own the cover goes into the main document, ahead of everything appended
  // below.
  sheet::PdfWriter& cover_writer = cover_file ? *cover_file : writer;

  // What ends the write before the files are complete gives them up first.
  const auto give_up = [&](PipelineError error) {
    // settled() is evaluated first, as an argument, so the check has ended before the writers give
    // up their files.
    return std::unexpected(abandoning_page_files(settled(std::move(error)), {&writer, cover_own}));
  };

  if (cover_used) {
    if (auto stop = check_cancelled(sink); !stop) return give_up(std::move(stop.error()));
    if (auto appended = append_cover(cover_writer, *plan.cover, inputs); !appended) {
      return give_up(std::move(appended.error()));
    }
    steps.step();
  }
  if (request.prepend_signature_overview) {
    if (auto stop = check_cancelled(sink); !stop) return give_up(std::move(stop.error()));
    if (auto appended = sheet::append_proof_overview(writer, std::move(pictures)); !appended) {
      return give_up(proof_error(fmt::format("append proof page: {}", appended.error().message())));
    }
    steps.step();
  }
  // Comes before the sheets, so the copy with full marks stands directly ahead of the ordinary
  // first sheet.
  if (duplicate) {
    if (auto stop = check_cancelled(sink); !stop) return give_up(std::move(stop.error()));
    if (auto appended = append_first_with_full_marks(writer, sheets, inputs); !appended) {
      return give_up(std::move(appended.error()));
    }
    steps.step();
  }
  if (auto written = append_sheets(writer, sheets, inputs, steps, sink); !written) {
    return give_up(std::move(written.error()));
  }
  // The last moment a cancel is looked at; past the check below, the files are completed.
  if (auto stop = check_cancelled(sink); !stop) return give_up(std::move(stop.error()));
  // No document is completed before the check has passed. On failure give_up calls finish_check
  // again, so it has to allow a second call.
  if (auto checked = inputs.finish_check(); !checked) return give_up(std::move(checked.error()));

  if (cover_file) {
    return finish_export_with_cover(std::move(writer), std::move(*cover_file), request.partial_path,
                                    separate->partial_path);
  }
  return finish_export_document(std::move(writer), request.partial_path);
}

}  // namespace folvane
