// The error of saving a job as a project file and of opening one; its text is the reply
// of job_save and job_open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "folv/project/error.hpp"

namespace folvane {

class PersistenceError {
 public:
  // The variants, in the order of Kind.
  struct ProjectFile {
    folv::project::ProjectError error;
  };
  struct InvalidHash {
    std::string name, found;
  };
  // The input's stored copy cannot be read (`message`, the system's text), nor the file
  // it was added from, `origin`, when that is known, be taken in its place.
  struct ReadInput {
    std::string name;
    std::string message;
    std::optional<std::filesystem::path> origin;
  };
  struct InputTooLarge {
    std::uint64_t size = 0;
    std::string name;
  };
  struct DataTooLarge {
    std::uint64_t size = 0;
    std::string name;
  };
  struct HashMismatch {
    std::string name, expected, found;
  };
  struct InputMissing {
    std::string name;
    std::filesystem::path path;
  };
  struct ReadData {
    std::string name;
    std::filesystem::path path;
    std::string message;
  };
  struct DataMissing {
    std::string name;
  };
  struct InvalidEntry {
    std::string reason;  // one of the texts below
    std::string entry;
  };
  struct Write {
    std::filesystem::path path;
    std::string message;
  };
  struct PredatesJobJson {
    std::string what;
  };
  // Two different contents whose short hashes are equal: one archive cannot hold both.
  struct ShortHashClash {
    std::string name, other, short_hash;
  };

  enum class Kind {
    ProjectFile,
    InvalidHash,
    ReadInput,
    InputTooLarge,
    DataTooLarge,
    HashMismatch,
    InputMissing,
    ReadData,
    DataMissing,
    InvalidEntry,
    Write,
    PredatesJobJson,
    ShortHashClash,
  };
  using Detail =
      std::variant<ProjectFile, InvalidHash, ReadInput, InputTooLarge, DataTooLarge, HashMismatch, InputMissing,
                   ReadData, DataMissing, InvalidEntry, Write, PredatesJobJson, ShortHashClash>;

  static constexpr std::string_view kUnsafeExtension = "unsafe file extension";
  static constexpr std::string_view kNotPlainFileName = "not a plain file name";
  static constexpr std::string_view kHashNotInName = "content does not match the hash in its name";
  static constexpr std::string_view kManualPageAssignments = "manual page assignments";

  // Every variant converts, so that a variant can be returned where the error is wanted.
  template <class V>
    requires std::is_constructible_v<Detail, V> PersistenceError(V&& variant)
        : detail_(std::forward<V>(variant)) {}  // NOLINT(google-explicit-constructor)

    Kind kind() const { return static_cast<Kind>(detail_.index()); }
    const Detail& detail() const { return detail_; }

    // "Input '{}' has no valid SHA-256 hash (found '{}'); re-import the file", …; a
    // wrapped ProjectError shows its own text. Paths are shown as UTF-8, unreadable
    // bytes replaced.
    std::string message() const;

   private:
    Detail detail_;
};

// Write {path, the error's text}.
PersistenceError cannot_write_error(const std::filesystem::path& path, std::error_code error);
// ReadData {name, path, the error's text}.
PersistenceError cannot_read_data_file_error(std::string name, const std::filesystem::path& path,
                                             std::error_code error);

}  // namespace folvane
