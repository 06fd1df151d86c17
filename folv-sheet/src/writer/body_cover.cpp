/*
 * Completes a body PDF and a cover PDF as a pair. Both page files are finished before either is
 * moved to its path, so an error while completing one of them leaves neither in place. The pages
 * of both writers must already be going to files at these same paths, since complete_page_file
 * refuses a writer without a page file or with another path. Both titles grow from one base title,
 * taken from the body's options or else its file name.
 */
#include "folv/sheet/writer/body_cover.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "log_targets.hpp"

namespace folv::sheet {
namespace {

core::CoreError pdf_error(std::string text) { return core::CoreError::pdf(std::move(text)); }

std::expected<void, core::CoreError> move_into_place(io::AtomicFile& file, std::string_view what,
                                                     const std::filesystem::path& path) {
  if (auto committed = file.commit(); !committed) {
    return std::unexpected(pdf_error(
        fmt::format("cannot move {} PDF into place at {}: {}", what, path.string(), committed.error().cause())));
  }
  return {};
}

}  // namespace

std::expected<void, core::CoreError> finish_body_and_cover(PdfWriter&& body_ref, PdfWriter&& cover_ref,
                                                           const std::filesystem::path& body_path,
                                                           const std::filesystem::path& cover_path) {
  // Moved into locals, so the writers end with this call, on an early error return too.
  PdfWriter body = std::move(body_ref);
  PdfWriter cover = std::move(cover_ref);
  const std::optional<double> spine_mm = cover.options().spine_width_mm;
  if (!spine_mm) return std::unexpected(pdf_error("cannot write the cover PDF: its writer has no spine width"));
  auto base_title = document_title(body.options(), body_path);
  if (!base_title) return std::unexpected(base_title.error());
  const std::size_t body_pages = body.page_ids().size();
  const std::size_t cover_pages = cover.page_ids().size();

  auto body_file = std::move(body).complete_page_file(body_path, *base_title + " \u2013 body");
  if (!body_file) return std::unexpected(body_file.error());
  auto cover_file = std::move(cover).complete_page_file(cover_path, *base_title + " \u2013 cover");
  if (!cover_file) return std::unexpected(cover_file.error());

  if (auto moved = move_into_place(*body_file, "body", body_path); !moved) return moved;
  // With the cover not in place, the body that was just moved is removed again, so that it does
  // not stand alone. An error from the removal is dropped, because the caller needs the one that
  // stopped the cover.
  if (auto moved = move_into_place(*cover_file, "cover", cover_path); !moved) {
    std::error_code ignored;
    std::filesystem::remove(body_path, ignored);
    return moved;
  }
  writer_log()->info("body PDF written pages={} path={}", body_pages, body_path.string());
  writer_log()->info("cover PDF written pages={} spine_mm={} path={}", cover_pages, core::text::display(*spine_mm),
                     cover_path.string());
  return {};
}

}  // namespace folv::sheet
