#include "folv/io/helper_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "folv/io/helper_channel.hpp"

extern char** environ;

namespace folv::io {
namespace {

// The largest reply read: a page's pixels at the renderer's largest size, and its header.
constexpr std::uint64_t kMaxReply = (std::uint64_t{1} << 30) + (std::uint64_t{1} << 20);

// The canvas kept between requests at most; one grown past it is emptied once read.
constexpr std::size_t kKeptCanvas = std::size_t{64} << 20;

std::string errno_text(int error) { return std::system_category().message(error); }

// A descriptor moved to 10 or above, so that placing it at the helper's socket number
// never finds it already there.
int moved_high(int fd) {
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return moved;
}

// Whether a helper ended on `signal` may have met its memory limit: an allocation refused
// at the limit ends it by what the code that asked does then (an abort, an access through
// the null it was given, a deliberate crash). A signal another process sends (a kill, a
// hang-up, an interrupt) says nothing of its memory.
bool may_have_met_memory_limit(int signal) {
  return signal == SIGABRT || signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGTRAP;
}

// How a helper's wait status reads in a sentence after its name.
std::string ending(int status, const HelperLimits& limits) {
  if (WIFEXITED(status)) return fmt::format("ended with exit code {}", WEXITSTATUS(status));
  if (!WIFSIGNALED(status)) return "ended";
  const int signal = WTERMSIG(status);
  if (signal == SIGXCPU) return fmt::format("passed its limit of {} s of processing", limits.seconds);
  if (!may_have_met_memory_limit(signal)) return fmt::format("ended on signal {} ({})", signal, ::strsignal(signal));
  return fmt::format("ended on signal {} ({}); it may hold at most {} MiB of memory", signal, ::strsignal(signal),
                     limits.memory_bytes >> 20);
}

// The memory process `pid` holds of its own, its resident pages less those it shares (the
// canvas among them); none when it cannot be read.
std::optional<std::uint64_t> own_resident_bytes(pid_t pid) {
  std::ifstream statm(fmt::format("/proc/{}/statm", pid));
  std::uint64_t size = 0, resident = 0, shared = 0;
  if (!(statm >> size >> resident >> shared)) return std::nullopt;
  return (resident - std::min(resident, shared)) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

std::expected<std::filesystem::path, std::string> program_folder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(fmt::format("cannot find the program's folder: {}", error.message()));
  return program.parent_path();
}

HelperProcess::HelperProcess(std::string what, std::filesystem::path program, HelperLimits limits)
    : what_(std::move(what)), program_(std::move(program)), limits_(limits) {}

HelperProcess::~HelperProcess() {
  std::lock_guard lock(mutex_);
  if (owner_ != 0 && owner_ != ::getpid()) {
    forget_inherited();
    return;
  }
  if (pid_ != 0) stop(false);
  if (canvas_view_ != nullptr) ::munmap(const_cast<char*>(canvas_view_), canvas_viewed_);
  if (canvas_ >= 0) ::close(canvas_);
}

void HelperProcess::forget_inherited() {
  if (socket_ >= 0) ::close(std::exchange(socket_, -1));
  pid_ = 0;
  if (canvas_view_ != nullptr) ::munmap(const_cast<char*>(std::exchange(canvas_view_, nullptr)), canvas_viewed_);
  canvas_viewed_ = 0;
  if (canvas_ >= 0) ::close(std::exchange(canvas_, -1));
}

std::expected<void, std::string> HelperProcess::start() {
  owner_ = ::getpid();
  if (canvas_ < 0) {
    const int canvas = ::memfd_create("folvane-helper-canvas", MFD_CLOEXEC);
    if (canvas < 0 || (canvas_ = moved_high(canvas)) < 0) {
      return std::unexpected(fmt::format("cannot start {}: {}", what_, errno_text(errno)));
    }
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return std::unexpected(fmt::format("cannot start {}: {}", what_, errno_text(errno)));
  }
  const int ours = moved_high(pair[0]);
  const int theirs = moved_high(pair[1]);
  if (ours < 0 || theirs < 0) {
    const int error = errno;
    if (ours >= 0) ::close(ours);
    if (theirs >= 0) ::close(theirs);
    return std::unexpected(fmt::format("cannot start {}: {}", what_, errno_text(error)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs, kHelperSocketFd);
  posix_spawn_file_actions_adddup2(&actions, canvas_, kHelperCanvasFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, kHelperCanvasFd + 1);
  // The helper starts with no signal blocked or ignored, whatever the program's threads do.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string memory = fmt::format("--memory={}", limits_.memory_bytes);
  std::string seconds = fmt::format("--seconds={}", limits_.seconds);
  std::string program = program_.string();
  std::vector<char*> argv = {program.data(), memory.data(), seconds.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(theirs);
  if (spawned != 0) {
    ::close(ours);
    return std::unexpected(fmt::format("cannot start {} {}: {}", what_, program, errno_text(spawned)));
  }
  pid_ = pid;
  socket_ = ours;
  return {};
}

std::string HelperProcess::stop(bool kill_first) {
  ::close(std::exchange(socket_, -1));
  const pid_t pid = pid_.exchange(0);
  if (kill_first) ::kill(pid, SIGKILL);
  int status = 0;
  // A helper whose socket has closed is ending; one that lingers is stopped.
  for (int waited = 0; ::waitpid(pid, &status, kill_first ? 0 : WNOHANG) == 0; ++waited) {
    if (waited == 200) {
      ::kill(pid, SIGKILL);
      kill_first = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return ending(status, limits_);
}

std::expected<std::string, std::string> HelperProcess::call(std::string_view request, const CanvasReader& read_canvas) {
  std::lock_guard lock(mutex_);
  if (owner_ != 0 && owner_ != ::getpid()) forget_inherited();
  // A helper that ended while idle is replaced once before the request counts as failed.
  for (int attempt = 0;; ++attempt) {
    if (pid_ == 0) {
      if (auto started = start(); !started) return std::unexpected(std::move(started.error()));
    }
    const int sent = send_message(socket_, request);
    if (sent == 0) break;
    std::string how = stop(false);
    if (attempt == 1) return std::unexpected(fmt::format("{} {}", what_, how));
  }
  const int deadline_ms = static_cast<int>(std::min<std::uint64_t>(std::uint64_t{limits_.seconds} * 4000, 1u << 30));
  auto reply = receive_message(socket_, kMaxReply, deadline_ms);
  if (reply && read_canvas) {
    struct stat info {};
    if (::fstat(canvas_, &info) != 0) return std::unexpected(fmt::format("{}'s canvas: {}", what_, errno_text(errno)));
    const auto size = static_cast<std::size_t>(info.st_size);
    // The view follows the canvas as it grows; pages the helper wrote are shared, not copied.
    if (size > canvas_viewed_) {
      if (canvas_view_ != nullptr) ::munmap(const_cast<char*>(canvas_view_), canvas_viewed_);
      void* view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, canvas_, 0);
      canvas_view_ = view == MAP_FAILED ? nullptr : static_cast<const char*>(view);
      canvas_viewed_ = view == MAP_FAILED ? 0 : size;
      if (view == MAP_FAILED) return std::unexpected(fmt::format("{}'s canvas: {}", what_, errno_text(errno)));
    }
    read_canvas(*reply, std::span<const char>(canvas_view_, size));
    // A canvas grown for a large picture gives its memory back once read.
    if (size > kKeptCanvas) {
      ::munmap(const_cast<char*>(std::exchange(canvas_view_, nullptr)), canvas_viewed_);
      canvas_viewed_ = 0;
      if (::ftruncate(canvas_, 0) != 0)
        return std::unexpected(fmt::format("{}'s canvas: {}", what_, errno_text(errno)));
    }
  }
  if (reply) {
    if (limits_.kept_bytes != 0 && own_resident_bytes(pid_).value_or(0) > limits_.kept_bytes) stop(true);
    return std::move(*reply);
  }
  if (reply.error().error == ETIMEDOUT) {
    stop(true);
    return std::unexpected(fmt::format("{} took longer than {} s and was stopped", what_, deadline_ms / 1000));
  }
  if (reply.error().error != 0) {
    const int error = reply.error().error;
    stop(true);
    return std::unexpected(fmt::format("{} could not be read: {}", what_, errno_text(error)));
  }
  return std::unexpected(fmt::format("{} {}", what_, stop(false)));
}

}  // namespace folv::io
