/*
 * Finds a renderer and keeps it for the process. probe_pdfium tries library files around a given
 * executable, then the system search path, and returns the first that binds together with a report
 * of each attempt. renderer_state takes another way: on its first call it starts the page renderer
 * process from the program folder and stores state and report in shared slots. pdfium_report reads
 * that stored report and never triggers the start.
 */
#include "folv/render/renderer_probe.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "folv/core/text.hpp"
#include "folv/io/helper_process.hpp"
#include "folv/render/page_renderer_process.hpp"
#include "log.hpp"
#include "pdfium_binding.hpp"

namespace folv::render {
namespace {

constexpr std::string_view kOs = "linux";
#if defined(__x86_64__)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
constexpr std::string_view kArch = "unknown";
#endif

// Where a bundled library sits below the program's folder.
constexpr std::string_view kBundleDir = "linux-x64/lib";

// U8_NEXT advances i past each sequence and sets c negative when it is ill-formed. Empty text
// counts as valid.
bool is_utf8(std::string_view text) {
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// The candidate library files, in the order they are tried. Components are appended
// as written: nothing is normalised.
std::vector<std::string> candidates(const std::filesystem::path& exe) {
  std::filesystem::path dir = exe.parent_path();
  // A bare file name has no parent folder, and then there is nothing to build candidates from.
  if (dir.empty()) return {};
  // Joins by plain string appending, so ".." parts stay in the path and are resolved by the system
  // when the file is looked up.
  auto place = [&](std::initializer_list<std::string_view> parts) {
    std::string path = dir.string();
    for (std::string_view part : parts) path.append("/").append(part);
    return path;
  };
  std::vector<std::string> list = {
      place({"resources/vendor/pdfium", kBundleDir, kPdfiumLibraryName}),
      place({"../Resources/vendor/pdfium", kBundleDir, kPdfiumLibraryName}),
      place({"_up_/vendor/pdfium", kBundleDir, kPdfiumLibraryName}),
      place({"../Resources/_up_/vendor/pdfium", kBundleDir, kPdfiumLibraryName}),
      place({kPdfiumLibraryName}),
  };
  // The stem is the file name without its last extension. For /opt/app/bin/view the first path
  // added is /opt/app/bin/../lib/view/_up_/vendor/pdfium/linux-x64/lib/ followed by the library
  // name. A stem that is not UTF-8 adds no candidates.
  std::string stem = exe.stem().string();
  if (!stem.empty() && is_utf8(stem)) {
    list.push_back(place({"../lib", stem, "_up_/vendor/pdfium", kBundleDir, kPdfiumLibraryName}));
    list.push_back(place({"../lib", stem, "vendor/pdfium", kBundleDir, kPdfiumLibraryName}));
  }
  return list;
}

// The report under construction; every line ends with a line feed.
class Report {
 public:
  template <typename... Args>
  void line(fmt::format_string<Args...> format, Args&&... args) {
    text_ += fmt::format(format, std::forward<Args>(args)...);
    text_ += '\n';
  }
  // Moves the text out, so it is called once, after the last line.
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// The process-wide slots, never destroyed: other threads may still render at exit.
struct Slots {
  // state and report are written only inside the call_once. has_report lets a reader that does not
  // go through once know that report is complete.
  std::once_flag once;
  std::optional<RendererState> state;
  std::string report;
  std::atomic<bool> has_report{false};
};

Slots& slots() {
  static Slots* instance = new Slots();
  return *instance;
}

}  // namespace

RendererState RendererState::ready(std::unique_ptr<Renderer> renderer) {
  return RendererState(std::move(renderer), {});
}

RendererState RendererState::unavailable(std::string reason) { return RendererState(nullptr, std::move(reason)); }

std::expected<std::filesystem::path, std::error_code> current_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(error);
  return path;
}

// An unknown executable is not fatal: the candidate list is then empty and the system search path
// is still tried. Each outcome goes to both the log and the report.
ProbeOutcome probe_pdfium(const std::expected<std::filesystem::path, std::error_code>& exe) {
  auto log = log::logger(log::kCommands);
  Report report;

  std::string exe_text =
      exe ? core::text::utf8_lossy(exe->native()) : fmt::format("<unknown: {}>", exe.error().message());
  report.line("pdfium probe \u2014 os={} arch={}", kOs, kArch);
  report.line("  exe: {}", exe_text);
  log->info("pdfium probe starting: os={} arch={} exe={}", kOs, kArch, exe_text);

  std::vector<std::string> list = exe ? candidates(*exe) : std::vector<std::string>{};
  if (list.empty()) {
    log->warn(
        "pdfium: no candidate paths (either the platform is not supported or the executable "
        "path could not be determined)");
    report.line("  candidates: <none>");
  }

  for (const std::string& path : list) {
    // The bytes go to the system; the report and the log get the display form.
    const std::string candidate = core::text::utf8_lossy(path);
    struct stat info {};
    // Any stat failure counts as missing, and its reason is recorded. errno is read at once,
    // before another call can change it.
    if (::stat(path.c_str(), &info) != 0) {
      std::string error = std::system_category().message(errno);
      log->info("pdfium candidate missing ({}): {}", error, candidate);
      report.line("  candidate [missing: {}]: {}", error, candidate);
      continue;
    }
    auto size = static_cast<std::uint64_t>(info.st_size);
    log->info("pdfium candidate present ({} bytes): {}", size, candidate);
    report.line("  candidate [present, {} bytes]: {}", size, candidate);

    auto bound = bind_pdfium_library(std::filesystem::path(path));
    if (bound) {
      log->info("pdfium bound from {} \u2014 real PDF previews enabled", candidate);
      report.line("  -> BOUND OK from {}", candidate);
      return {RendererState::ready(std::move(*bound)), report.take()};
    }
    // A file that is present but does not load does not end the search; the next candidate
    // follows.
    std::string error = bound.error().message();
    log->warn(
        "pdfium PRESENT at {} but FAILED to load: {}. Likely a missing dependency (a shared "
        "library it needs), an architecture mismatch, or a blocked/corrupt file.",
        candidate, error);
    report.line("  -> LOAD FAILED (file present): {}", error);
  }

  // Without a path the binding goes by the system search path, the last resort after all
  // candidates.
  auto bound = bind_pdfium_library(std::nullopt);
  if (bound) {
    log->info("pdfium bound from system search path \u2014 real PDF previews enabled");
    report.line("  -> BOUND OK from system search path");
    return {RendererState::ready(std::move(*bound)), report.take()};
  }
  std::string error = bound.error().message();
  log->warn("pdfium system-path load failed: {}", error);
  report.line("  -> system search path FAILED: {}", error);
  log->warn(
      "pdfium not available anywhere; previews, proofs and thumbnails fail with "
      "renderer_unavailable. Full report via the `pdfium_diagnostics` command.");
  report.line("RESULT: renderer unavailable");
  std::string text = report.take();
  // The text is needed twice. Braced initialisers run left to right, so the reason is copied
  // before the text is moved into the report.
  return {RendererState::unavailable(text), std::move(text)};
}

// Concurrent first callers wait until the start has finished. Its outcome is kept either way:
// after a failed start later calls get the same unavailable state, with no retry.
const RendererState& renderer_state() {
  Slots& s = slots();
  std::call_once(s.once, [&] {
    auto folder = io::program_folder();
    // Without a program folder nothing is started, and the folder's error becomes the report,
    // closed by the same RESULT line as a failed probe.
    PageRendererStart started = folder ? start_page_renderer(*folder / kPageRendererProgram, kPageRendererLimits)
                                       : PageRendererStart{nullptr, folder.error() + "\nRESULT: renderer unavailable\n"};
    log::logger(log::kCommands)->info("page renderer process: {}", started.report);
    // The unavailable state copies the report, so this must come before the move below.
    s.state.emplace(started.renderer ? RendererState::ready(std::move(started.renderer))
                                     : RendererState::unavailable(started.report));
    s.report = std::move(started.report);
    // Set last, with release order: a thread that reads true with acquire order also sees the
    // finished report.
    s.has_report.store(true, std::memory_order_release);
  });
  return *s.state;
}

// Empty until the first renderer_state call has stored its report. The view stays valid for the
// life of the process, because the slots are never destroyed and the report is not written again.
std::optional<std::string_view> pdfium_report() {
  const Slots& s = slots();
  if (!s.has_report.load(std::memory_order_acquire)) return std::nullopt;
  return s.report;
}

}  // namespace folv::render
