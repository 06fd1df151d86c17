// The checks every PDF output path passes before anything is written.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace folvane {

class OutputPathError {
 public:
  enum class Kind : std::uint8_t {
    NotAbsolute,
    NotPdf,
    NoFileName,
    NoParent,
    DirMissing,
    DirIsSymlink,
    DirNotDirectory,
    DirUnresolved,
    TargetNotFile,
    InspectFailed,
    DirNotWritable,
    IsInput,
    InCache,
    NulByte,
  };

  // `subject` is the path or the directory the kind names; `reason` the system's
  // text for the kinds that carry one.
  OutputPathError(Kind kind, std::string subject, std::string reason = {})
      : kind_(kind), subject_(std::move(subject)), reason_(std::move(reason)) {}

  Kind kind() const { return kind_; }
  const std::string& subject() const { return subject_; }
  std::string message() const;

 private:
  Kind kind_;
  std::string subject_;
  std::string reason_;
};

// The path, unchanged, when it holds no NUL byte, is absolute, ends in ".pdf" in any letter case, lies
// in an existing directory that is no symlink, is itself no directory or symlink, and
// a probe file can be created and removed beside it.
std::expected<std::filesystem::path, OutputPathError> validate_output_path(std::string_view path);

// Refuses an output that is the same file as one of `inputs` (same device and inode,
// so hard links count) or lies anywhere under one of `cache_folders` (a folder found
// among the output folder and its parents by device and inode, so that neither links
// nor a second mount of it lead in): writing there would destroy what the export reads
// or the cache's files, whose names are the hashes of their content.
std::expected<void, OutputPathError> refuse_input_overwrite(const std::filesystem::path& output,
                                                            std::span<const std::filesystem::path> inputs,
                                                            std::span<const std::filesystem::path> cache_folders);

// Creates ".folvane-probe-{pid}-{n}" exclusively in `dir` and removes it again.
std::expected<void, OutputPathError> probe_writable_dir(const std::filesystem::path& dir);

}  // namespace folvane
