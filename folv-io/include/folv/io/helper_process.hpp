// A helper process of the program's own, beside it, that serves one request at a time
// over a socket: where a third-party library whose crash, abort or exhausted memory must
// not end the program does its work. The helper runs under an address-space limit and a
// processing-time limit a request; when it ends or passes a limit, the request fails with
// how it ended, and the next request starts a new helper, as it does after a helper that
// has grown past its bound.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace folv::io {

struct HelperLimits {
  // The address space the helper may take beyond what it holds once its libraries are loaded.
  std::uint64_t memory_bytes = 0;
  // The processing time of one request; the request also fails once it has waited four
  // times as long.
  std::uint32_t seconds = 0;
  // A helper holding more memory of its own than this once it has replied (what its
  // library keeps between requests) is replaced before the next; none: never.
  std::uint64_t kept_bytes = 0;
};

// The program's folder, from /proc/self/exe (never the current directory).
std::expected<std::filesystem::path, std::string> program_folder();

class HelperProcess {
 public:
  // `program` is started with the limits as its arguments (which apply_helper_limits
  // reads, folv/io/helper_service.hpp);
  // `what` names the helper in messages ("the page renderer").
  HelperProcess(std::string what, std::filesystem::path program, HelperLimits limits);
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Reads what a reply placed on the helper's canvas: called with the reply and the whole
  // canvas before the next request is sent. A canvas grown past 64 MiB is emptied after.
  using CanvasReader = std::function<void(std::string_view reply, std::span<const char> canvas)>;

  // Sends `request` and waits for the reply, starting the helper first when none runs.
  // Fails with a sentence saying what happened ("the page renderer ended on signal 6
  // (Aborted)", "… passed its limit of 20 s of processing"). One call at a time; others wait.
  std::expected<std::string, std::string> call(std::string_view request, const CanvasReader& read_canvas = {});

  // The running helper's process id, 0 when none runs; from any thread, during a call too.
  pid_t pid() const { return pid_.load(); }

 private:
  std::expected<void, std::string> start();
  // Stops the helper (which has ended or is killed now) and says how it ended.
  std::string stop(bool kill_first);
  // In a child forked from the process that started the helper: lets go of the parent's
  // helper and canvas, which stay the parent's, so that this process starts its own.
  void forget_inherited();

  const std::string what_;
  const std::filesystem::path program_;
  const HelperLimits limits_;
  std::mutex mutex_;
  std::atomic<pid_t> pid_ = 0;
  int socket_ = -1;
  // The process that started the helper and made the canvas.
  pid_t owner_ = 0;
  // The canvas, kept across helpers, and the program's view of it.
  int canvas_ = -1;
  const char* canvas_view_ = nullptr;
  std::size_t canvas_viewed_ = 0;
};

}  // namespace folv::io
