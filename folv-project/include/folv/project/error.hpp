// The error of every project-file operation; its text reaches the user through the
// commands that open and save projects.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "folv/core/json.hpp"

namespace folv::project {

class ProjectError {
 public:
  // The variants, in the order of Kind.
  // The system's text of the failure, or the reader's when an entry does not read back.
  struct Io {
    std::string text;
    friend bool operator==(const Io&, const Io&) = default;
  };
  struct Json {
    core::JsonError error;
    friend bool operator==(const Json&, const Json&) = default;
  };
  struct Zip {
    std::string text;
    friend bool operator==(const Zip&, const Zip&) = default;
  };
  struct SchemaTooNew {
    std::uint32_t found = 0;
    std::uint32_t max = 0;
    friend bool operator==(const SchemaTooNew&, const SchemaTooNew&) = default;
  };
  struct Corrupt {
    std::string text;
    friend bool operator==(const Corrupt&, const Corrupt&) = default;
  };
  struct InputNotFound {
    std::string text;
    friend bool operator==(const InputNotFound&, const InputNotFound&) = default;
  };
  // A text shown alone.
  struct Message {
    std::string text;
    friend bool operator==(const Message&, const Message&) = default;
  };

  enum class Kind { Io, Json, Zip, SchemaTooNew, Corrupt, InputNotFound, Message };
  using Detail = std::variant<Io, Json, Zip, SchemaTooNew, Corrupt, InputNotFound, Message>;

  explicit ProjectError(Detail detail) : detail_(std::move(detail)) {}

  static ProjectError io(std::error_code error) { return ProjectError(Io{error.message()}); }
  static ProjectError io(std::string text) { return ProjectError(Io{std::move(text)}); }
  static ProjectError json(core::JsonError error) { return ProjectError(Json{std::move(error)}); }
  // A reader's error, found in a parsed document: no position.
  static ProjectError json(std::string text) { return ProjectError(Json{core::JsonError{std::move(text), {}}}); }
  static ProjectError zip(std::string text) { return ProjectError(Zip{std::move(text)}); }
  static ProjectError schema_too_new(std::uint32_t found, std::uint32_t max) {
    return ProjectError(SchemaTooNew{found, max});
  }
  static ProjectError corrupt(std::string text) { return ProjectError(Corrupt{std::move(text)}); }

  Kind kind() const { return static_cast<Kind>(detail_.index()); }
  const Detail& detail() const { return detail_; }

  // "I/O error: {}", "JSON error: {}", "zip error: {}", "schema version {} is newer than
  // this app supports (max {}); please upgrade", "corrupt project file: {}", "input not
  // found: {}", or the message alone.
  std::string message() const;

  friend bool operator==(const ProjectError&, const ProjectError&) = default;

 private:
  Detail detail_;
};

}  // namespace folv::project
