/*
 * Decides whether a PDF may be written to a path. validate_output_path checks the text, then the
 * directory, then the target, and last creates and removes a probe file, so that cheap refusals
 * touch nothing on disk. refuse_input_overwrite takes a path and compares it with the cache
 * folders and the job's inputs, from location through file identity to content. Failures come back
 * as an OutputPathError, whose kind picks the message.
 */
#include "folvane/export/output_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "folv/core/ascii.hpp"
#include "folv/core/file_name.hpp"
#include "folv/core/text.hpp"
#include "folvane/files/command_path.hpp"
#include "folvane/files/path_text.hpp"
#include "folvane/inputs/input_origins.hpp"
#include "folvane/projects/file_reading.hpp"

namespace folvane {

namespace fs = std::filesystem;

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

bool has_pdf_extension(std::string_view name) {
  return folv::core::equals_ignoring_ascii_case(folv::core::file_extension(name), "pdf");
}

// Shared by all probes of the process and atomic, so that probes running at once get different
// file names.
std::atomic<std::uint64_t> probe_counter{0};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when `dir`, with its links resolved, or one of its parents is one of `folders`.
bool lies_under(const fs::path& dir, std::span<const fs::path> folders) {
  std::vector<struct stat> wanted;
  for (const fs::path& folder : folders) {
    struct stat st {};
    // A folder that is empty or cannot be inspected is left out, since without a device and inode
    // nothing can match it.
    if (!folder.empty() && ::stat(folder.c_str(), &st) == 0) wanted.push_back(st);
  }
  if (wanted.empty()) return false;
  std::error_code error;
  // Links must be resolved before climbing: if /a/link leads to /cache/x, the parents of the text
  // are /a and /, and /cache would be missed. When resolving fails, only the text is tidied and
  // climbed.
  fs::path at = fs::weakly_canonical(dir, error);
  if (error) at = dir.lexically_normal();
  for (;; at = at.parent_path()) {
    struct stat st {};
    // A level that cannot be inspected does not end the climb, as a parent above it may still
    // match.
    if (::stat(at.c_str(), &st) == 0 &&
        std::ranges::any_of(wanted, [&](const struct stat& folder) { return same_file(folder, st); })) {
      return true;
    }
    // The root is its own parent, which ends the loop; so is the empty path a relative one climbs
    // to.
    if (at == at.parent_path()) return false;
  }
}

}  // namespace

std::string OutputPathError::message() const {
  switch (kind_) {
    case Kind::NotAbsolute: return fmt::format("Output path must be absolute: {}", subject_);
    case Kind::NotPdf: return fmt::format("Output path must end in .pdf: {}", subject_);
    case Kind::NoFileName: return fmt::format("Output path has no file name: {}", subject_);
    case Kind::NoParent: return fmt::format("Output path has no parent directory: {}", subject_);
    case Kind::DirMissing: return fmt::format("Output directory does not exist: {}", subject_);
    case Kind::DirIsSymlink: return fmt::format("Output directory must not be a symlink: {}", subject_);
    case Kind::DirNotDirectory: return fmt::format("Output directory is not a directory: {}", subject_);
    case Kind::DirUnresolved: return fmt::format("Cannot resolve output directory {}: {}", subject_, reason_);
    case Kind::TargetNotFile: return fmt::format("Output path is a directory or symlink, not a file: {}", subject_);
    case Kind::InspectFailed: return fmt::format("Cannot inspect {}: {}", subject_, reason_);
    case Kind::DirNotWritable: return fmt::format("Output directory is not writable: {}: {}", subject_, reason_);
    case Kind::IsInput: return fmt::format("Output path is an input of the job and would overwrite it: {}", subject_);
    // Here `reason_` holds the input's name and is printed before the path.
    case Kind::IsInputOrigin:
      return fmt::format("Output path is the file the input {} was added from and would overwrite it: {}",
                         folv::core::text::quoted(reason_), subject_);
    case Kind::SameAsInput:
      return fmt::format("Output file has the same content as the input {} and would overwrite it: {}",
                         folv::core::text::quoted(reason_), subject_);
    case Kind::InCache:
      return fmt::format("Output path lies in the program's cache; choose another folder: {}", subject_);
    case Kind::NulByte: return nul_in_path_text(subject_);
    case Kind::NotChosen:
      return fmt::format(
          "Output file exists and was not chosen for this job; choose it with Choose… to replace it: {}", subject_);
  }
  // Every kind returns above. A new kind needs its own case, because reaching this point is
  // undefined behaviour.
  std::unreachable();
}

std::expected<std::filesystem::path, OutputPathError> validate_output_path(std::string_view text) {
  using Kind = OutputPathError::Kind;
  // Errors about the path itself show the text as it was typed, those about the directory the
  // parent taken from the checked path.
  const std::string shown(text);
  auto checked = check_command_path(text);
  if (!checked) {
    switch (checked.error().kind()) {
      case CommandPathError::Kind::NulByte: return std::unexpected(OutputPathError(Kind::NulByte, shown));
      case CommandPathError::Kind::NotAbsolute: return std::unexpected(OutputPathError(Kind::NotAbsolute, shown));
      case CommandPathError::Kind::SpecialFile: return std::unexpected(OutputPathError(Kind::TargetNotFile, shown));
    }
  }
  const fs::path path = std::move(*checked);
  if (!has_pdf_extension(path_text(path.filename()))) return std::unexpected(OutputPathError(Kind::NotPdf, shown));
  if (!path.has_filename()) return std::unexpected(OutputPathError(Kind::NoFileName, shown));
  if (!path.has_parent_path() || path.parent_path() == path) {
    return std::unexpected(OutputPathError(Kind::NoParent, shown));
  }

  const fs::path dir = path.parent_path();
  const std::string dir_shown = path_text(dir);
  std::error_code error;
  // symlink_status looks at the last component itself, so a directory that is a link is seen as
  // one. Links higher up are followed; lies_under resolves those when it compares with the cache.
  const fs::file_status dir_status = fs::symlink_status(dir, error);
  // Tested before `error`, because a missing path may set the error as well and would then be
  // reported as unresolved.
  if (dir_status.type() == fs::file_type::not_found) {
    return std::unexpected(OutputPathError(Kind::DirMissing, dir_shown));
  }
  if (error) return std::unexpected(OutputPathError(Kind::DirUnresolved, dir_shown, error.message()));
  if (fs::is_symlink(dir_status)) return std::unexpected(OutputPathError(Kind::DirIsSymlink, dir_shown));
  if (!fs::is_directory(dir_status)) return std::unexpected(OutputPathError(Kind::DirNotDirectory, dir_shown));
  (void)fs::canonical(dir, error);
  if (error) return std::unexpected(OutputPathError(Kind::DirUnresolved, dir_shown, error.message()));

  const fs::file_status target = fs::symlink_status(path, error);
  // A target that does not exist yet is fine. An existing regular file passes too;
  // refuse_input_overwrite is what compares it with the inputs.
  if (target.type() != fs::file_type::not_found) {
    if (error) return std::unexpected(OutputPathError(Kind::InspectFailed, shown, error.message()));
    if (fs::is_directory(target) || fs::is_symlink(target)) {
      return std::unexpected(OutputPathError(Kind::TargetNotFile, shown));
    }
  }
  // Last, since it is the one check that writes to the directory.
  if (auto probed = probe_writable_dir(dir); !probed) return std::unexpected(probed.error());
  return path;
}

std::expected<void, OutputPathError> refuse_input_overwrite(const fs::path& output,
                                                            std::span<const GuardedInput> inputs,
                                                            std::span<const fs::path> cache_folders) {
  using Kind = OutputPathError::Kind;
  const std::string shown = path_text(output);
  if (lies_under(output.parent_path(), cache_folders)) return std::unexpected(OutputPathError(Kind::InCache, shown));
  // Origins are stored in origin_form, so the output must be brought to the same form before the
  // two are compared.
  const fs::path resolved = origin_form(output);
  // Compared by path and ahead of the stat below, so that an origin is refused even when no file
  // is there at the moment.
  for (const GuardedInput& input : inputs) {
    if (input.origin && *input.origin == resolved) {
      return std::unexpected(OutputPathError(Kind::IsInputOrigin, shown, input.name));
    }
  }
  struct stat out {};
  if (::stat(output.c_str(), &out) != 0) return {};  // a new file is no input
  // Runs over all inputs before any content is compared: a stored copy also equals itself in
  // content and would otherwise be reported as SameAsInput.
  for (const GuardedInput& input : inputs) {
    struct stat in {};
    if (::stat(input.stored.c_str(), &in) == 0 && same_file(in, out)) {
      return std::unexpected(OutputPathError(Kind::IsInput, shown));
    }
  }
  // The output's content is hashed once, and only when its size is an input's.
  std::optional<std::string> hash;
  for (const GuardedInput& input : inputs) {
    struct stat in {};
    // With an output of 1200 bytes and inputs of 900, 1200 and 1200, the first is skipped, the
    // second causes the hashing and the third reuses the digest.
    if (::stat(input.stored.c_str(), &in) != 0 || in.st_size != out.st_size) continue;
    if (!hash) {
      auto digest = file_sha256_hex(output);
      // An output that cannot be read is refused, because it cannot be shown to differ from the
      // input of equal size.
      if (!digest) return std::unexpected(OutputPathError(Kind::InspectFailed, shown, digest.error().message()));
      hash = std::move(*digest);
    }
    // Compared as text, so both digests must be written in the same letter case.
    if (*hash == input.hash_hex) return std::unexpected(OutputPathError(Kind::SameAsInput, shown, input.name));
  }
  return {};
}

std::expected<void, OutputPathError> probe_writable_dir(const std::filesystem::path& dir) {
  // The process id separates programs and the counter separates probes within one: process 4321
  // starts with .folvane-probe-4321-0.
  const std::uint64_t n = probe_counter.fetch_add(1);
  const fs::path probe = dir / fmt::format(".folvane-probe-{}-{}", ::getpid(), n);
  // O_EXCL makes the call fail when the name is taken, so an existing file is neither opened nor
  // removed below.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    return std::unexpected(OutputPathError(OutputPathError::Kind::DirNotWritable, path_text(dir), system_text(errno)));
  }
  ::close(fd);
  // A directory that lets files be created but not removed counts as not writable; the probe file
  // then stays behind.
  if (::unlink(probe.c_str()) != 0) {
    return std::unexpected(OutputPathError(OutputPathError::Kind::DirNotWritable, path_text(dir),
                                           fmt::format("cannot remove probe file: {}", system_text(errno))));
  }
  return {};
}

}  // namespace folvane
