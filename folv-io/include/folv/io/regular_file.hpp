// Opening a file for reading only when it is a regular file, so that no reader ever
// waits on a FIFO, a device or a socket put where a file was expected.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string>

#include "folv/io/scoped_fd.hpp"

namespace folv::io {

// Why a file could not be opened or read.
struct OpenFailure {
  int error = 0;  // errno of the open, fstat or read; 0 when the file is not a regular file
  bool directory = false;

  // The system's text of `error`, else "not a regular file".
  std::string message() const;
};

// An opened regular file and what fstat said of the opened descriptor.
struct RegularFile {
  ScopedFd fd;
  struct stat info;
};

// Opens `path` read-only without blocking (O_NONBLOCK: opening a FIFO never waits for a
// writer) and checks the opened descriptor itself, so that a file swapped in after an
// earlier check is caught too.
std::expected<RegularFile, OpenFailure> open_regular_file(const std::filesystem::path& path);

// The whole of the regular file at `path`, read to its end: a file that shrinks or grows
// while it is read gives the bytes that were there as each part was read.
std::expected<std::string, OpenFailure> read_whole_file(const std::filesystem::path& path);

}  // namespace folv::io
