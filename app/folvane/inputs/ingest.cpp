#include "folvane/inputs/ingest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "folv/core/digest.hpp"
#include "folv/core/file_name.hpp"
#include "folv/io/regular_file.hpp"
#include "folv/pdf/stored_copy.hpp"
#include "folvane/files/command_path.hpp"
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

// Streams `in` to `out`, feeding every byte to `digest` when one is given; stops after
// `limit` bytes when one is given.
std::expected<std::uint64_t, CopyFailure> copy_data(int in, int out, folv::core::Sha256Stream* digest,
                                                    std::optional<std::uint64_t> limit = std::nullopt) {
  std::vector<char> buffer(copy_buffer_size);
  std::uint64_t copied = 0;
  while (!limit || copied < *limit) {
    const std::size_t want =
        limit ? static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), *limit - copied)) : buffer.size();
    const ssize_t got = ::read(in, buffer.data(), want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(CopyFailure{CopyStep::Read, last_error()});
    }
    if (got == 0) break;
    const auto size = static_cast<std::size_t>(got);
    if (digest != nullptr) digest->update(std::string_view(buffer.data(), size));
    if (const std::error_code error = write_all(out, buffer.data(), size)) {
      return std::unexpected(CopyFailure{CopyStep::Write, error});
    }
    copied += size;
  }
  return copied;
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

// Moves the inspected stage file onto the stored name. A stored file of that name is
// replaced: its content is the same unless it was damaged, and then the new copy
// repairs it.
std::expected<void, IngestError> promote(const fs::path& stage, const fs::path& stored, std::string_view extension) {
  if (::rename(stage.c_str(), stored.c_str()) == 0) return {};
  const std::error_code rename_error = last_error();
  if (const std::error_code copy_error = copy_into_place(stage, stored, extension)) {
    return std::unexpected(discard_stage(stage, promote_cache_file(stored, rename_error, copy_error)));
  }
  return drop_stage(stage);
}

// A stage file holding a copy of the user's file, still open for its flush to the disk,
// and the file as its last write left it.
struct StagedCopy {
  fs::path path;
  FileDescriptor file;
  std::string hash_hex;
  struct stat written {};
};

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when the file no longer has the size and last write it had when it was opened,
// or holds a byte past that size: it was written to while it was copied.
std::expected<bool, std::error_code> changed_since(int fd, const struct stat& opened) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return std::unexpected(last_error());
  if (now.st_size != opened.st_size || !same_time(now.st_mtim, opened.st_mtim)) return true;
  char byte = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, &byte, 1, opened.st_size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(last_error());
    return got > 0;
  }
}

// Streams the user's opened file into a new stage file of `cache_dir`, hashing it on
// the way: at most the size the file had when it was opened, and only while it keeps it.
std::expected<StagedCopy, IngestError> stage_copy(const fs::path& path, const folv::io::RegularFile& source,
                                                  const fs::path& cache_dir, std::string_view extension) {
  fs::path stage = next_stage_path(cache_dir, extension);
  auto file = create_stage_file(stage);
  if (!file) return std::unexpected(io_error(stage, "open stage file", file.error()));
  const auto size = static_cast<std::uint64_t>(source.info.st_size);
  folv::core::Sha256Stream digest;
  auto copied = copy_data(source.fd.get(), file->get(), &digest, size);
  if (!copied) {
    const CopyFailure& failure = copied.error();
    IngestError cause = failure.step == CopyStep::Read ? io_error(path, "read", failure.error)
                                                       : io_error(stage, "write", failure.error);
    return std::unexpected(discard_stage(stage, std::move(cause)));
  }
  const auto changed = changed_since(source.fd.get(), source.info);
  if (!changed) return std::unexpected(discard_stage(stage, io_error(path, "read", changed.error())));
  if (*changed || *copied != size) return std::unexpected(discard_stage(stage, IngestError::changed(path)));
  struct stat written {};
  if (::fstat(file->get(), &written) != 0) {
    return std::unexpected(discard_stage(stage, io_error(stage, "flush", last_error())));
  }
  return StagedCopy{std::move(stage), std::move(*file), std::move(digest).finish(), written};
}

}  // namespace

std::string path_extension_lower(const fs::path& path) {
  const std::string name = path_text(path.filename());
  std::string lower;
  icu::UnicodeString::fromUTF8(folv::core::file_extension(name)).toLower(icu::Locale::getRoot()).toUTF8String(lower);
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
  if (auto checked = check_command_path(path.native()); !checked) {
    switch (checked.error().kind()) {
      case CommandPathError::Kind::NulByte: return std::unexpected(IngestError::nul_in_path(path));
      case CommandPathError::Kind::NotAbsolute:
        return std::unexpected(IngestError::message_error(checked.error().message()));
      case CommandPathError::Kind::SpecialFile: return std::unexpected(IngestError::not_a_file(path));
    }
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::unexpected(IngestError::not_found(path));
    return std::unexpected(io_error(path, "read", last_error()));
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(IngestError::not_a_file(path));
  const auto kind = input_kind_from_path(path);
  if (!kind) return std::unexpected(kind.error());
  const std::string extension = path_extension_lower(path);

  // The opened file is checked again: another may have been put in its place since.
  auto source = folv::io::open_regular_file(path);
  if (!source) {
    const folv::io::OpenFailure& failure = source.error();
    if (failure.error == ENOENT) return std::unexpected(IngestError::not_found(path));
    if (failure.error == 0) return std::unexpected(IngestError::not_a_file(path));
    return std::unexpected(io_error(path, "open", {failure.error, std::system_category()}));
  }

  std::error_code error;
  fs::create_directories(cache_dir, error);
  if (error) return std::unexpected(io_error(cache_dir, "create cache dir", error));

  auto staged = stage_copy(path, *source, cache_dir, extension);
  if (!staged) return std::unexpected(staged.error());
  // The copy is flushed to the disk while it is inspected under its stage name (here, when
  // no thread can be started), and takes a stored name only once both have ended: a file
  // that is refused or not flushed never does, and its stage file is removed. The file stays
  // with `staged`, which outlives the future: a thread that fails to start drops the task
  // it was given, and the one run here instead must still hold the file.
  std::future<std::error_code> flushed =
      std::async(std::launch::async | std::launch::deferred, [&file = staged->file] { return file.sync_and_close(); });
  auto input = inspect_stored_input(StoredInput{path, staged->path, staged->hash_hex, *kind});
  const std::error_code flush_error = flushed.get();
  if (!input) return std::unexpected(discard_stage(staged->path, std::move(input.error())));
  if (flush_error) return std::unexpected(discard_stage(staged->path, io_error(staged->path, "flush", flush_error)));
  const fs::path stored = cache_dir / fmt::format("{}.{}", staged->hash_hex, extension);
  if (auto promoted = promote(staged->path, stored, extension); !promoted) return std::unexpected(promoted.error());
  // The content was hashed as it was written: the export's check of the stored copy need
  // not read it again while the file is the one renamed into place.
  folv::pdf::StoredCopies::global().remember(stored, staged->written, staged->hash_hex);
  input->stored_path = path_text(stored);
  return input;
}

std::expected<Input, std::string> ingest_input(const fs::path& path) {
  const auto root = cache_root();
  if (!root) return std::unexpected(root.error());
  auto input = stage_input(path, *root / "inputs");
  if (!input) return std::unexpected(input.error().message());
  return std::move(*input);
}

}  // namespace folvane
