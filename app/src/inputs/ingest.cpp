#include "folvane/inputs/ingest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "folv/core/digest.hpp"
#include "folvane/files/path_text.hpp"
#include "folvane/inputs/cache_dirs.hpp"
#include "folvane/inputs/input_measure.hpp"

namespace folvane {
namespace fs = std::filesystem;
using folv::core::Input;
using folv::core::InputKind;

namespace {

// Reads and writes go through one buffer of this size; nothing else of a file is held.
constexpr std::size_t copy_buffer_size = 256 * 1024;

// Numbers the stage files of this process; with the process id it makes their names unique.
std::atomic<std::uint64_t> stage_counter{0};

std::error_code last_error() { return {errno, std::system_category()}; }

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Flushes the data to the disk and closes the file.
  std::error_code sync_and_close() {
    const int fd = std::exchange(fd_, -1);
    if (::fsync(fd) != 0) {
      const std::error_code error = last_error();
      ::close(fd);
      return error;
    }
    return ::close(fd) == 0 ? std::error_code() : last_error();
  }

 private:
  int fd_;
};

// The next stage file name of this process in `dir`.
fs::path next_stage_path(const fs::path& dir, std::string_view extension) {
  return dir / fmt::format(".stage.{}.{}.{}", ::getpid(), stage_counter.fetch_add(1), extension);
}

// Creates `path` exclusively for writing. A leftover of the same name can only come
// from an earlier process that had this process's id; it is replaced.
std::expected<FileDescriptor, std::error_code> create_stage_file(const fs::path& path) {
  for (bool retried = false;; retried = true) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.valid()) return fd;
    if (errno != EEXIST || retried) return std::unexpected(last_error());
    ::unlink(path.c_str());
  }
}

std::error_code remove_file(const fs::path& path) {
  return ::unlink(path.c_str()) == 0 ? std::error_code() : last_error();
}

std::error_code write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

enum class CopyStep { Read, Write };

struct CopyFailure {
  CopyStep step;
  std::error_code error;
};

// Streams `in` to `out`, feeding every byte to `digest` when one is given.
std::expected<void, CopyFailure> copy_data(int in, int out, folv::core::Sha256Stream* digest) {
  std::vector<char> buffer(copy_buffer_size);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(CopyFailure{CopyStep::Read, last_error()});
    }
    if (got == 0) return {};
    const auto size = static_cast<std::size_t>(got);
    if (digest != nullptr) digest->update(std::string_view(buffer.data(), size));
    if (const std::error_code error = write_all(out, buffer.data(), size)) {
      return std::unexpected(CopyFailure{CopyStep::Write, error});
    }
  }
}

// A failed copy removes its stage file; when that fails too, the removal is reported.
IngestError discard_stage(const fs::path& stage, IngestError failure) {
  if (const std::error_code error = remove_file(stage)) {
    return io_error(stage, "remove stage file after failure", error);
  }
  return failure;
}

std::expected<void, IngestError> drop_stage(const fs::path& stage) {
  if (const std::error_code error = remove_file(stage))
    return std::unexpected(io_error(stage, "remove stage file", error));
  return {};
}

bool path_exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Copies `stage` onto `stored` through a second stage file and a rename, so that
// the stored name never shows a partial file.
std::error_code copy_into_place(const fs::path& stage, const fs::path& stored, std::string_view extension) {
  const FileDescriptor in(::open(stage.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return last_error();
  const fs::path temp = next_stage_path(stored.parent_path(), extension);
  auto out = create_stage_file(temp);
  if (!out) return out.error();
  std::error_code error;
  if (auto copied = copy_data(in.get(), out->get(), nullptr); !copied) error = copied.error().error;
  if (!error) error = out->sync_and_close();
  if (!error && ::rename(temp.c_str(), stored.c_str()) != 0) error = last_error();
  if (error) remove_file(temp);
  return error;
}

// Moves the stage file onto the stored name, or drops it when another ingest has
// stored the same content already.
std::expected<void, IngestError> promote(FileDescriptor staged, const fs::path& stage, const fs::path& stored,
                                         std::string_view extension) {
  if (path_exists(stored)) return drop_stage(stage);
  if (const std::error_code error = staged.sync_and_close()) {
    return std::unexpected(discard_stage(stage, io_error(stage, "flush", error)));
  }
  if (::rename(stage.c_str(), stored.c_str()) == 0) return {};
  const std::error_code rename_error = last_error();
  if (path_exists(stored)) return drop_stage(stage);
  if (const std::error_code copy_error = copy_into_place(stage, stored, extension)) {
    return std::unexpected(promote_cache_file(stored, rename_error, copy_error));
  }
  return drop_stage(stage);
}

// A stage file holding a copy of the user's file, still open for writing.
struct StagedCopy {
  FileDescriptor file;
  fs::path path;
  std::string hash_hex;
};

// Streams the user's file into a new stage file of `cache_dir`, hashing it on the way.
std::expected<StagedCopy, IngestError> stage_copy(const fs::path& path, const fs::path& cache_dir,
                                                  std::string_view extension) {
  const FileDescriptor source(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.valid()) return std::unexpected(io_error(path, "open", last_error()));
  fs::path stage = next_stage_path(cache_dir, extension);
  auto file = create_stage_file(stage);
  if (!file) return std::unexpected(io_error(stage, "open stage file", file.error()));
  folv::core::Sha256Stream digest;
  if (auto copied = copy_data(source.get(), file->get(), &digest); !copied) {
    const CopyFailure& failure = copied.error();
    IngestError cause = failure.step == CopyStep::Read ? io_error(path, "read", failure.error)
                                                       : io_error(stage, "write", failure.error);
    return std::unexpected(discard_stage(stage, std::move(cause)));
  }
  return StagedCopy{std::move(*file), std::move(stage), std::move(digest).finish()};
}

}  // namespace

std::string path_extension_lower(const fs::path& path) {
  const std::string name = path_text(path.filename());
  if (name == "." || name == "..") return {};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string lower;
  icu::UnicodeString::fromUTF8(std::string_view(name).substr(dot + 1))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lower);
  return lower;
}

std::expected<InputKind, IngestError> input_kind_from_path(const fs::path& path) {
  struct Entry {
    std::string_view extension;
    InputKind kind;
  };
  static constexpr std::array<Entry, 7> kinds{{{"pdf", InputKind::Pdf},
                                               {"png", InputKind::Png},
                                               {"jpg", InputKind::Jpg},
                                               {"jpeg", InputKind::Jpg},
                                               {"svg", InputKind::Svg},
                                               {"tif", InputKind::Tiff},
                                               {"tiff", InputKind::Tiff}}};
  std::string extension = path_extension_lower(path);
  for (const Entry& entry : kinds) {
    if (entry.extension == extension) return entry.kind;
  }
  return std::unexpected(IngestError::unsupported_type(path, std::move(extension)));
}

IngestError io_error(const fs::path& path, std::string_view operation, std::error_code error) {
  return IngestError::io(std::string(operation), path, error.message());
}

IngestError promote_cache_file(const fs::path& stored, std::error_code rename_error, std::error_code copy_error) {
  return IngestError::io("promote cache file", stored,
                         fmt::format("{} / {}", rename_error.message(), copy_error.message()));
}

std::expected<Input, IngestError> stage_input(const fs::path& path, const fs::path& cache_dir) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::unexpected(IngestError::not_found(path));
    return std::unexpected(io_error(path, "read", last_error()));
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(IngestError::not_a_file(path));
  const auto kind = input_kind_from_path(path);
  if (!kind) return std::unexpected(kind.error());
  const std::string extension = path_extension_lower(path);

  std::error_code error;
  fs::create_directories(cache_dir, error);
  if (error) return std::unexpected(io_error(cache_dir, "create cache dir", error));

  auto staged = stage_copy(path, cache_dir, extension);
  if (!staged) return std::unexpected(staged.error());
  const fs::path stored = cache_dir / fmt::format("{}.{}", staged->hash_hex, extension);
  if (auto promoted = promote(std::move(staged->file), staged->path, stored, extension); !promoted) {
    return std::unexpected(promoted.error());
  }
  return inspect_stored_input(StoredInput{path, stored, std::move(staged->hash_hex), *kind});
}

std::expected<Input, std::string> ingest_input(const fs::path& path) {
  const auto root = cache_root();
  if (!root) return std::unexpected(root.error());
  auto input = stage_input(path, *root / "inputs");
  if (!input) return std::unexpected(input.error().message());
  return std::move(*input);
}

}  // namespace folvane
