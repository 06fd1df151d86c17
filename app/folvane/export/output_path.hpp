// The checks every PDF output path passes before anything is written.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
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
    IsInputOrigin,
    SameAsInput,
    InCache,
    NulByte,
    NotChosen,
  };

  // `subject` is the path or the directory the kind names; `reason` the system's
  // text for the kinds that carry one, or the input's name for IsInputOrigin and
  // SameAsInput.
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

// An input of the job as the output check sees it.
struct GuardedInput {
  std::filesystem::path stored;  // the copy in the input cache
  std::string name;              // the file name shown in messages
  std::string hash_hex;          // SHA-256 of its content
  // The path it was added from in this run of the program, in origin_form; none for an
  // input that came with a project or an earlier run.
  std::optional<std::filesystem::path> origin;
};

// Refuses an output that would destroy what the export reads, the user's original or the
// cache: one lying anywhere under one of `cache_folders` (a folder found among the output
// folder and its parents by device and inode, so that neither links nor a second mount of
// it lead in); one that is the path an input was added from (IsInputOrigin); one that is
// the same file as an input's stored copy (same device and inode, so hard links count);
// and an existing file with the same content as an input, its size first and then its
// SHA-256 against the input's hash (SameAsInput), which finds a copy of the customer's
// file too. The messages name the input.
std::expected<void, OutputPathError> refuse_input_overwrite(const std::filesystem::path& output,
                                                            std::span<const GuardedInput> inputs,
                                                            std::span<const std::filesystem::path> cache_folders);

// Creates ".folvane-probe-{pid}-{n}" exclusively in `dir` and removes it again.
std::expected<void, OutputPathError> probe_writable_dir(const std::filesystem::path& dir);

}  // namespace folvane
