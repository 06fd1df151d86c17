#include "folvane/export/run_export.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "folv/color/icc_dir.hpp"
#include "folv/pdf/stored_copy.hpp"
#include "folvane/export/pipeline_color.hpp"
#include "folvane/export/plan_stage.hpp"
#include "folvane/export/preflight.hpp"
#include "folvane/export/stale_partials.hpp"
#include "folvane/export/write_stage.hpp"
#include "folvane/files/file_removal.hpp"
#include "folvane/files/path_text.hpp"

namespace folvane {

namespace fs = std::filesystem;

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

// The file name as text; none when there is none or it is not valid UTF-8.
std::optional<std::string> file_name_text(const fs::path& path) {
  if (!path.has_filename()) return std::nullopt;
  const fs::path file = path.filename();
  const std::string& name = file.native();
  if (name == "." || name == "..") return std::nullopt;
  const std::string text = path_text(file);
  if (text != name) return std::nullopt;
  return text;
}

PipelineError no_usable_name(const fs::path& path) {
  return PipelineError(PipelineCode::InvalidOutputPath,
                       fmt::format("Output path has no usable file name: {}", path_text(path)));
}

// Removes the files it holds when destroyed, unless they were released: a stage that
// throws leaves no partial file behind.
class FileGuard {
 public:
  FileGuard() = default;
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;
  ~FileGuard() {
    for (const fs::path& path : paths_) ::unlink(path.c_str());
  }
  void hold(fs::path path) { paths_.push_back(std::move(path)); }
  void release() { paths_.clear(); }

 private:
  std::vector<fs::path> paths_;
};

// Moves partial files onto their targets. When another move follows, a target's earlier
// file is first renamed to a keep name beside it (in the same folder, so the rename
// needs no copy and no hard link) and put back should a later move fail; a target
// whose earlier file cannot be set aside is not touched.
class OutputSwap {
 public:
  OutputSwap(const folv::core::Ulid& export_id) : export_id_(export_id) {}
  OutputSwap(const OutputSwap&) = delete;
  OutputSwap& operator=(const OutputSwap&) = delete;
  ~OutputSwap() {
    if (!committed_) roll_back();
  }

  std::expected<void, PipelineError> move(const fs::path& partial, const fs::path& target, bool more_follow) {
    Moved moved{target, std::nullopt};
    if (more_follow) {
      auto keep = kept_output_path(target, export_id_);
      if (!keep) return std::unexpected(keep.error());
      if (::rename(target.c_str(), keep->c_str()) == 0) {
        moved.kept = std::move(*keep);
      } else if (errno != ENOENT) {
        return std::unexpected(move_error(target, *keep, errno));
      }
    }
    if (::rename(partial.c_str(), target.c_str()) != 0) {
      const int error = errno;
      if (moved.kept) ::rename(moved.kept->c_str(), target.c_str());
      return std::unexpected(move_error(partial, target, error));
    }
    moved_.push_back(std::move(moved));
    return {};
  }

  // Every move has succeeded: drop the kept files.
  void commit() {
    committed_ = true;
    for (const Moved& moved : moved_) {
      if (moved.kept) ::unlink(moved.kept->c_str());
    }
  }

 private:
  struct Moved {
    fs::path target;
    std::optional<fs::path> kept;
  };

  static PipelineError move_error(const fs::path& partial, const fs::path& target, int error) {
    return PipelineError(PipelineCode::FinaliseError, fmt::format("cannot move {} to {}: {}", path_text(partial),
                                                                  path_text(target), system_text(error)));
  }

  void roll_back() {
    for (auto it = moved_.rbegin(); it != moved_.rend(); ++it) {
      if (it->kept) {
        ::rename(it->kept->c_str(), it->target.c_str());
      } else {
        ::unlink(it->target.c_str());
      }
    }
  }

  const folv::core::Ulid& export_id_;
  std::vector<Moved> moved_;
  bool committed_ = false;
};

// The export's sink, cancelled too once the preflight has failed; a cancel of the export
// stops the preflight as well.
class PreflightGate final : public ProgressSink {
 public:
  PreflightGate(ProgressSink& sink, const PreflightRun& preflight) : sink_(sink), preflight_(preflight) {}
  bool is_cancelled() const override {
    if (!sink_.is_cancelled()) return preflight_.failed();
    preflight_.cancel();
    return true;
  }
  void progress(float percent, std::uint32_t current, std::uint32_t total) override {
    sink_.progress(percent, current, total);
  }
  void sheet_ready(std::uint32_t sheet, folv::core::Side side) override { sink_.sheet_ready(sheet, side); }

 private:
  ProgressSink& sink_;
  const PreflightRun& preflight_;
};

// Every input's copy in the content cache still holds what was added: a copy truncated or
// replaced since is refused, naming the input, before anything reads it.
std::expected<void, PipelineError> check_stored_copies(const folv::core::Job& job) {
  for (const folv::core::Input& input : job.inputs) {
    if (input.hash_hex.empty()) continue;
    if (auto checked = folv::pdf::StoredCopies::global().check(input.stored_path, input.hash_hex); !checked)
      return std::unexpected(PipelineError(PipelineCode::EmbedFailed, checked.error().message(input.filename)));
  }
  return {};
}

CoverOutput choose_cover_output(const folv::plan::Plan& plan, const fs::path& cover_partial) {
  if (!plan.cover) return cover_output::NoCover{};
  if (plan.cover->separate_output_pdf) return cover_output::SeparateFile{cover_partial};
  return cover_output::InMainFile{};
}

}  // namespace

std::expected<fs::path, PipelineError> partial_output_path(const fs::path& target, const folv::core::Ulid& export_id) {
  auto name = file_name_text(target);
  if (!name) return std::unexpected(no_usable_name(target));
  return target.parent_path() / fmt::format(".{}.{}.{}.part", *name, export_id.to_string(), ::getpid());
}

std::expected<fs::path, PipelineError> kept_output_path(const fs::path& target, const folv::core::Ulid& export_id) {
  auto partial = partial_output_path(target, export_id);
  if (!partial) return partial;
  return partial->replace_extension(".keep");
}

std::expected<fs::path, PipelineError> cover_output_path(const fs::path& output) {
  auto name = file_name_text(output);
  if (!name) return std::unexpected(no_usable_name(output));
  const std::size_t dot = name->rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? *name : name->substr(0, dot);
  return output.parent_path() / fmt::format("{}-cover.pdf", stem);
}

std::expected<void, PipelineError> finalise_output(const fs::path& partial, const fs::path& target) {
  if (::rename(partial.c_str(), target.c_str()) != 0) {
    return std::unexpected(
        PipelineError(PipelineCode::FinaliseError, fmt::format("cannot move {} to {}: {}", path_text(partial),
                                                               path_text(target), system_text(errno))));
  }
  return {};
}

std::expected<void, PipelineError> remove_partial_outputs(const fs::path& partial) {
  if (const std::error_code error = remove_file_if_present(partial)) {
    return std::unexpected(
        PipelineError(PipelineCode::CleanupFailed,
                      fmt::format("cannot remove partial output {}: {}", path_text(partial), error.message())));
  }
  return {};
}

std::expected<ExportOutcome, PipelineError> run_export(ProgressSink& sink, const folv::core::Ulid& export_id,
                                                       const ExportRequest& request, const EmbedOptions& embed) {
  auto planned = plan_export(request.job, [&sink] { return sink.is_cancelled(); });
  if (!planned) return std::unexpected(planned.error());
  if (auto upright = check_backs_fold_upright(request.job, planned->base_plan); !upright)
    return std::unexpected(upright.error());
  if (auto checked = check_ink_limit(request.job); !checked) return std::unexpected(checked.error());
  if (auto unchanged = check_stored_copies(request.job); !unchanged) return std::unexpected(unchanged.error());
  EmbedOptions shared_embed = embed;
  shared_embed.svg_origins.insert(request.svg_origins.begin(), request.svg_origins.end());
  // The check, the write and the preflight decode the same streams at once: together they
  // hold no more decoded data than one budget.
  if (!shared_embed.decode_budget) shared_embed.decode_budget = folv::pdf::process_decode_budget();
  auto partial = partial_output_path(request.output_path, export_id);
  if (!partial) return std::unexpected(partial.error());
  auto cover_path = cover_output_path(request.output_path);
  if (!cover_path) return std::unexpected(cover_path.error());
  auto cover_partial = partial_output_path(*cover_path, export_id);
  if (!cover_partial) return std::unexpected(cover_partial.error());
  // What an earlier export to these targets left when its process ended mid-way.
  remove_stale_partials(request.output_path);
  remove_stale_partials(*cover_path);
  const CoverOutput cover = choose_cover_output(planned->plan, *cover_partial);
  const bool separate_cover = std::holds_alternative<cover_output::SeparateFile>(cover);

  FileGuard partials;
  partials.hold(*partial);
  partials.hold(*cover_partial);
  // The PDF/X rules read every page of every input: the check scans each page as it reads
  // it, the write stops once a page fails them, and the preflight reads the pages no form
  // needed once the write has ended; its failure is the export's.
  PreflightRun preflight(request.job, *planned, shared_embed.decode_budget, [&sink] { return sink.is_cancelled(); });
  shared_embed.pdfx_pages = preflight.scanned();
  PreflightGate gated(sink, preflight);
  auto finished = [&]() -> std::expected<void, PipelineError> {
    const WriteRequest write{.job = request.job,
                             .plan = *planned,
                             .prepend_signature_overview = request.prepend_signature_overview,
                             .duplicate_first_sheet_full_marks = request.duplicate_first_sheet_full_marks,
                             .cover = cover,
                             .duplex_shift = request.duplex_shift,
                             .partial_path = *partial,
                             .icc_dir = folv::color::icc_dir(),
                             .workers = request.workers};
    auto written = write_export(write, gated, shared_embed);
    if (sink.is_cancelled()) preflight.cancel();
    // A cancel is the export's end, whatever the preflight found before it stopped.
    if (auto preflighted = preflight.finish(); !preflighted && !sink.is_cancelled()) return preflighted;
    if (!written) return written;
    if (auto stop = check_cancelled(sink); !stop) return stop;
    // A copy rewritten in place while it was read (same inode and size) gave the output
    // pages of both contents: asked again before anything is moved onto the targets.
    if (auto unchanged = check_stored_copies(request.job); !unchanged) return unchanged;
    OutputSwap swap(export_id);
    if (auto moved = swap.move(*partial, request.output_path, separate_cover); !moved) return moved;
    if (separate_cover) {
      if (auto moved = swap.move(*cover_partial, *cover_path, false); !moved) return moved;
    }
    swap.commit();
    return {};
  }();
  if (!finished) {
    // The failure stays the one reported; a partial file that cannot be removed is named after it.
    std::string message = finished.error().message();
    for (const fs::path& path : {*partial, *cover_partial}) {
      if (auto removed = remove_partial_outputs(path); !removed) message += "; " + removed.error().message();
    }
    partials.release();
    return std::unexpected(PipelineError(finished.error().code(), std::move(message)));
  }
  partials.release();

  ExportOutcome outcome;
  if (separate_cover) outcome.cover_path = *cover_path;
  if (planned->plan.cover) outcome.spine_mm = planned->plan.cover->spine_mm;
  return outcome;
}

}  // namespace folvane
