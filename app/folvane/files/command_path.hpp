// The one check of every path a command takes from the page, before anything opens,
// writes or replaces the file it names.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace folvane {

class CommandPathError {
 public:
  enum class Kind {
    NulByte,      // the system would read the path only up to the NUL: another file
    NotAbsolute,  // it would name a file beside wherever the program was started
    SpecialFile,  // a FIFO, socket or device: reading would block, replacing would destroy it
  };

  CommandPathError(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {}

  Kind kind() const { return kind_; }
  // "Path must not contain a NUL byte: {}" (each NUL shown as "\0"), "Path must be
  // absolute: {}", "Not a regular file: {}".
  std::string message() const;

 private:
  Kind kind_;
  std::string path_;
};

// The path `text` spells, when it holds no NUL byte, is absolute and does not name an
// existing special file (a link is followed). A missing file, a folder or a regular file
// passes: each command has its own answer for those.
std::expected<std::filesystem::path, CommandPathError> check_command_path(std::string_view text);

}  // namespace folvane
