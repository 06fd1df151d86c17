/*
 * Answers a request for an input's thumbnail from the cache folder, or makes the picture and
 * stores it. input_thumbnail finds the input, looks for a stored file and only on a miss waits for
 * a worker slot and runs thumbnail_task as a blocking task. That task draws, rasterises or decodes
 * by input kind, shrinks the result and saves it as PNG or JPEG by its transparency. Both
 * functions build file names from the same folder and stem, which is how a later request finds the
 * file.
 */
#include "folvane/previews/input_thumbnail.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "folv/render/render_access.hpp"
#include "folv/render/render_charge.hpp"
#include "folv/sheet/svg/svg_load.hpp"
#include "folv/sheet/svg/svg_pdf.hpp"
#include "folvane/export/thumbnail_pdf.hpp"
#include "folvane/files/file_removal.hpp"
#include "folvane/files/path_text.hpp"
#include "folvane/inputs/cache_dirs.hpp"
#include "folvane/inputs/input_origins.hpp"
#include "folvane/logging/log_targets.hpp"
#include "folvane/logging/logging.hpp"
#include "folvane/previews/cache_image.hpp"
#include "folvane/runtime/worker_limits.hpp"

namespace folvane {

namespace fs = std::filesystem;
namespace core = folv::core;

namespace {

constexpr std::uint32_t kThumbnailDpi = 72;

// ⌈side × scale⌉, at least 1, saturated to 32 bits.
std::uint32_t svg_pixels(double side, double scale) {
  const double pixels = std::ceil(side * scale);
  // Negated so that NaN gives 1 as well. A side of 612 at scale 512 / 792 is about 395.6 and
  // becomes 396.
  if (!(pixels >= 1)) return 1;
  if (pixels >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(pixels);
}

// The drawing scaled so that its longer side is the thumbnail limit, small ones too.
std::expected<RgbaImage, std::string> rasterise_svg(const fs::path& path, const std::optional<fs::path>& origin) {
  auto svg = folv::sheet::load_svg(path, origin);
  if (!svg) return std::unexpected(svg.error().message());
  const double width = svg->size_pt[0];
  const double height = svg->size_pt[1];
  // The result of std::max with NaN depends on the argument order, so a side that is not a number
  // leaves the choice to the other. If both are NaN, so is the scale, and svg_pixels gives 1 × 1.
  const double longer = std::isnan(width) ? height : std::isnan(height) ? width : std::max(width, height);
  const double scale = kThumbnailLimit / longer;
  auto pixmap = folv::sheet::render_svg_pixmap(*svg, svg_pixels(width, scale), svg_pixels(height, scale));
  if (!pixmap) return std::unexpected(pixmap.error().message());
  return RgbaImage{pixmap->width, pixmap->height,
                   std::vector<std::uint8_t>(pixmap->pixels.begin(), pixmap->pixels.end())};
}

// Sets apart requests of one process for the same page; the process id in the name sets apart
// processes.
std::atomic<std::uint64_t> page_document_counter{0};

// The page drawn from the document that holds it as the export prints it, written beside
// the thumbnails under a name of this request's own and removed once drawn.
std::expected<RgbaImage, std::string> render_pdf_page(const ThumbnailRequest& request) {
  const fs::path document =
      request.folder / fmt::format(".{}.{}.{}.pdf.tmp", request.stem, ::getpid(), page_document_counter.fetch_add(1));
  // Declared before the write, so a document left by a failed write is removed too, and after
  // `document`, whose path it refers to and must not outlive.
  struct Removal {
    const fs::path& path;
    ~Removal() { remove_file_if_present(path); }
  } removal{document};
  if (auto written = write_thumbnail_pdf(request.input_path, request.page, document); !written) {
    return std::unexpected(fmt::format("{}: {}", request.filename, written.error()));
  }
  // The written document is drawn at its page 1, whatever page of the input was asked for; that
  // number serves only the text here.
  auto page = folv::render::render_within_budget(document, 1, kThumbnailDpi, fmt::format("page {}", request.page));
  if (!page) {
    return std::unexpected(
        fmt::format("{}: {}", request.filename, folv::render::render_error_message(std::move(page.error()))));
  }
  return std::move(*page);
}

std::expected<RgbaImage, std::string> thumbnail_picture(const ThumbnailRequest& request) {
  switch (request.kind) {
    case core::InputKind::Pdf: return render_pdf_page(request);
    case core::InputKind::Svg: return rasterise_svg(request.input_path, request.origin);
    case core::InputKind::Png:
    case core::InputKind::Jpg:
    case core::InputKind::Tiff: return decode_image_file(request.input_path);
  }
  // A new input kind needs a case above: reaching this point is undefined behaviour.
  std::unreachable();
}

// The first candidate that exists with a length above zero.
std::optional<fs::path> cached_thumbnail(const fs::path& jpg, const fs::path& png) {
  for (const fs::path* candidate : {&jpg, &png}) {
    struct stat st {};
    if (::stat(candidate->c_str(), &st) == 0 && st.st_size > 0) return *candidate;
  }
  return std::nullopt;
}

std::string path_reply(const fs::path& path) { return core::to_json_text(path_text(path)); }

}  // namespace

std::expected<fs::path, std::string> thumbnail_task(const ThumbnailRequest& request) {
  auto picture = thumbnail_picture(request);
  if (!picture) return std::unexpected(std::move(picture.error()));
  auto reduced = downscale_rgba(std::move(*picture), kThumbnailLimit);
  if (!reduced) return std::unexpected(std::move(reduced.error()));
  // Judged on the reduced picture, the one that is saved, and before it is moved away. The same
  // flag picks the extension and the encoder, so the two cannot disagree.
  const bool png = has_significant_alpha(reduced->pixels);
  fs::path file = request.folder / fmt::format("{}.{}", request.stem, png ? "png" : "jpg");
  if (auto saved = save_cache_image(std::move(*reduced), !png, file); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  return file;
}

void input_thumbnail(std::shared_ptr<AppState> state, Runtime& runtime, const core::Ulid& input_id, std::uint32_t page,
                     bool force, std::move_only_function<void(CommandResult)> reply) {
  std::optional<core::Input> input;
  state->jobs().find_if([&](const core::Job& job) {
    const auto found = std::ranges::find(job.inputs, input_id, &core::Input::id);
    if (found == job.inputs.end()) return false;
    // A copy, so nothing points into the job once the search is over.
    input = *found;
    return true;
  });
  if (!input) return reply(std::unexpected(input_not_found(input_id)));
  auto folder = cache_subdir("thumbnails");
  if (!folder) return reply(std::unexpected(std::move(folder.error())));
  sweep_stale_cache_files(*folder);
  ThumbnailRequest request{input->stored_path, *folder, fmt::format("{}_{}", input->hash_hex, page), page, input->kind,
                           state->input_origins().find(input->id), input->filename};
  const fs::path png = request.folder / fmt::format("{}.png", request.stem);
  const fs::path jpg = request.folder / fmt::format("{}.jpg", request.stem);
  // Both names go: the extension follows the picture's transparency, and an old ".jpg" would be
  // found ahead of a new ".png".
  if (force) {
    std::error_code ignored;
    fs::remove(png, ignored);
    fs::remove(jpg, ignored);
    logger(kCommandsLogTarget)->info("input_thumbnail: forced refresh, evicted cache for {}#{}", input->hash_hex, page);
  }
  if (auto cached = cached_thumbnail(jpg, png)) {
    touch_file(*cached);
    return reply(path_reply(*cached));
  }
  state->worker_limits().acquire(
      [&runtime, request = std::move(request), reply = std::move(reply)](WorkerSlot slot) mutable {
        // The slot travels into the continuation, so it stays taken while the task runs; it is
        // given up before the reply, which therefore does not run with the slot held. `runtime` is
        // held by reference and must outlive the wait.
        runtime.spawn_blocking("input_thumbnail", [request = std::move(request)] { return thumbnail_task(request); })
            .then([slot = std::move(slot), reply = std::move(reply)](auto outcome) mutable {
              { [[maybe_unused]] WorkerSlot released = std::move(slot); }
              // Two layers: the outer result says whether the task itself ran through, the inner
              // one is what thumbnail_task returned.
              if (!outcome)
                return reply(std::unexpected(fmt::format("Thumbnail task join failed: {}", outcome.error().message())));
              if (!*outcome) return reply(std::unexpected(std::move(outcome->error())));
              reply(path_reply(**outcome));
            });
      });
}

}  // namespace folvane
