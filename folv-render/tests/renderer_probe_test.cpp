/*
 * Checks where the probe looks for PDFium, in which order, and the report it writes on the way.
 * Tests lay out a temporary folder as if a program were installed there, with links to the real
 * library or junk in chosen places, and compare the report with text built by the helpers here. As
 * binding lasts for the whole process, the checks run in child processes and pass their result
 * back as an exit code. The last test calls the binding function directly.
 */
#include "folv/render/renderer_probe.hpp"

#include <cairo.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "folv/render/render_access.hpp"
#include "pdfium_binding.hpp"
#include "test_bin_dir.hpp"

namespace folv::render {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// The real library beside the test program, which the tests link to from the places where the
// probe should find it.
const fs::path kLibrary = folv::test::bin_dir() / "libpdfium.so";

// Binding is once per process, so each probe runs in a fresh child process. `check`
// prints what went wrong and returns false; the child's exit code carries it.
template <typename Check>
void expect_in_fresh_process(Check check) {
  // In this style the child starts the test program anew and does not merely fork, so it inherits
  // neither a bound library nor threads from tests that ran earlier.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern accepts whatever the child prints. The objects inside check, temporary
  // folders included, are destroyed when it returns, before std::exit ends the process without
  // unwinding this frame.
  EXPECT_EXIT(std::exit(check() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// The candidate places below the folder `dir`, in probe order.
std::vector<std::string> candidate_paths(const fs::path& dir, const std::string& stem) {
  // Paths are joined as plain text and keep their "/../" parts, since the report shows them in
  // that form and is compared letter by letter.
  std::string d = dir.string();
  std::vector<std::string> list = {
      d + "/resources/vendor/pdfium/linux-x64/lib/libpdfium.so",
      d + "/../Resources/vendor/pdfium/linux-x64/lib/libpdfium.so",
      d + "/_up_/vendor/pdfium/linux-x64/lib/libpdfium.so",
      d + "/../Resources/_up_/vendor/pdfium/linux-x64/lib/libpdfium.so",
      d + "/libpdfium.so",
  };
  // Two places depend on the program's name. With an empty stem the list ends after five, and the
  // tests' indexes 0 to 4 mean the same in both lists.
  if (!stem.empty()) {
    list.push_back(d + "/../lib/" + stem + "/_up_/vendor/pdfium/linux-x64/lib/libpdfium.so");
    list.push_back(d + "/../lib/" + stem + "/vendor/pdfium/linux-x64/lib/libpdfium.so");
  }
  return list;
}

std::string head(const std::string& exe) { return "pdfium probe \u2014 os=linux arch=x86_64\n  exe: " + exe + "\n"; }

std::string missing(const std::string& path) {
  return "  candidate [missing: No such file or directory]: " + path + "\n";
}

// Builds the line from the size that stat reports. It follows links, so for a linked library this
// is the size of the library itself, and for a folder it is the folder's own size. The path must
// exist.
std::string present(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return fmt::format("  candidate [present, {} bytes]: {}\n", info.st_size, path);
}

// The end of a probe that found nothing. The middle part is the dynamic loader's own wording, so
// tests that use it need a machine where the system search path has no libpdfium.so.
const std::string kSystemFailed =
    "  -> system search path FAILED: pdfium: failed to bind to system library: loading the "
    "library failed: libpdfium.so: cannot open shared object file: No such file or directory\n"
    "RESULT: renderer unavailable\n";

// Prints both texts on a mismatch, as the exit code tells the parent no more than that the check
// failed.
bool same(const std::string& actual, const std::string& expected) {
  if (actual == expected) return true;
  std::fprintf(stderr, "actual:\n%s\nexpected:\n%s\n", actual.c_str(), expected.c_str());
  return false;
}

// The parent folders come first because a link cannot be made in a folder that does not exist.
void place(const fs::path& link, const fs::path& target) {
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
}

TEST(RendererProbe, NoLibraryAnywhereReportsEveryCandidateAndFails) {
  expect_in_fresh_process([] {
    TempDir dir;
    // No file of this name is created: the probe needs the path just for its folder and its stem.
    ProbeOutcome outcome = probe_pdfium(dir / "folvane");
    std::string expected = head((dir / "folvane").string());
    for (const auto& path : candidate_paths(dir.path(), "folvane")) expected += missing(path);
    expected += kSystemFailed;
    // A render against the failed state must hand the whole report back to the caller, behind the
    // "renderer_unavailable: " prefix.
    auto failure = render_with(outcome.state, dir / "any.pdf", 1, 72);
    return same(outcome.report, expected) && !outcome.state.is_ready() && same(outcome.state.reason(), expected) &&
           !failure && same(render_error_message(failure.error()), "renderer_unavailable: " + expected);
  });
}

TEST(RendererProbe, PresentCandidatesThatFailToLoadDoNotEndTheProbe) {
  expect_in_fresh_process([] {
    TempDir dir;
    // Places 0 and 2 exist but cannot be loaded, 1 and 3 are missing, and 4 links to the real
    // library. The probe must go through all of these and stop at 4, so 5 and 6 never appear in
    // the report.
    auto list = candidate_paths(dir.path(), "folvane");
    fs::create_directories(fs::path(list[0]).parent_path());
    write_file(list[0], "junk");
    fs::create_directories(list[2]);  // a folder counts as present
    place(list[4], kLibrary);
    ProbeOutcome outcome = probe_pdfium(dir / "folvane");

    std::string report = outcome.report;
    // The text after the last colon is the loader's reason, which differs between a junk file and
    // a folder. The report is therefore compared in pieces that end before it.
    auto failed = [](const std::string& path) {
      return "  -> LOAD FAILED (file present): pdfium: failed to load library from " + path +
             ": loading the library failed: " + path + ": ";
    };
    std::string expected_start = head((dir / "folvane").string()) + present(list[0]) + failed(list[0]);
    // Since ends_with compares up to the last character, this also proves that nothing follows the
    // successful bind.
    std::string expected_end = missing(list[3]) + present(list[4]) + "  -> BOUND OK from " + list[4] + "\n";
    bool ok = report.starts_with(expected_start) && report.ends_with(expected_end) &&
              report.find(missing(list[1]) + present(list[2]) + failed(list[2])) != std::string::npos &&
              outcome.state.is_ready();
    if (!ok) std::fprintf(stderr, "report:\n%s\n", report.c_str());
    return ok;
  });
}

TEST(RendererProbe, ABundledCopyWinsOverTheOneBesideTheProgram) {
  expect_in_fresh_process([] {
    TempDir dir;
    auto list = candidate_paths(dir.path(), "folvane");
    place(list[0], kLibrary);
    place(list[4], kLibrary);
    ProbeOutcome outcome = probe_pdfium(dir / "folvane");
    // The copy at place 4 could be loaded too, but the report must end at place 0: the first
    // library that binds ends the probe.
    std::string expected = head((dir / "folvane").string()) + present(list[0]) + "  -> BOUND OK from " + list[0] + "\n";
    testing::write_pdf(dir / "page.pdf", testing::kRed);
    // Shows that the ready state can draw, not just that binding was reported.
    auto image = render_with(outcome.state, dir / "page.pdf", 1, 72);
    return same(outcome.report, expected) && outcome.state.is_ready() && image && image->width == 595;
  });
}

TEST(RendererProbe, AStemThatIsNotUtf8GetsOnlyTheFirstFiveCandidates) {
  expect_in_fresh_process([] {
    TempDir dir;
    ProbeOutcome outcome = probe_pdfium(dir / "folv\xff");
    // The report shows the name's invalid byte as U+FFFD.
    std::string expected = head((dir / "folv\uFFFD").string());
    // The empty stem leaves out the two places named after the program, which cannot be formed
    // from a name that is not valid text.
    for (const auto& path : candidate_paths(dir.path(), "")) expected += missing(path);
    return same(outcome.report, expected + kSystemFailed);
  });
}

TEST(RendererProbe, AnUnknownExecutableStillTriesTheSystemSearchPath) {
  expect_in_fresh_process([] {
    // An error in place of a path means there is no folder to search, so the list of candidates is
    // empty and its reason shows in the exe line.
    ProbeOutcome outcome = probe_pdfium(std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory)));
    return same(outcome.report,
                head("<unknown: No such file or directory>") + "  candidates: <none>\n" + kSystemFailed);
  });
}

TEST(RendererProbe, NeverLoadsTheLibraryFromTheCurrentDirectory) {
  expect_in_fresh_process([] {
    TempDir program, current;
    place(current / "libpdfium.so", kLibrary);
    // The change of folder applies to the child process alone. The library now lies in the current
    // folder, which neither the candidates nor the system search may use.
    if (::chdir(current.path().c_str()) != 0) return false;
    ProbeOutcome outcome = probe_pdfium(program / "folvane");
    return !outcome.state.is_ready() && outcome.report.ends_with(kSystemFailed);
  });
}

TEST(RendererProbe, TheProcessStateIsProbedOnceForConcurrentFirstCallers) {
  expect_in_fresh_process([] {
    // Asking for the report must not start a probe, so there is none before the first call of
    // renderer_state.
    if (pdfium_report()) return false;
    std::vector<const RendererState*> seen(8);
    std::vector<std::thread> threads;
    // The vector has its full size from the start, so the references stay valid and each thread
    // writes a slot of its own.
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &renderer_state(); });
    for (auto& thread : threads) thread.join();
    for (const auto* state : seen) {
      if (state != seen[0]) return false;
    }
    // All callers must have got the same object. The heading stands at position 0 and nowhere
    // after it, which shows that a single probe wrote the report.
    auto report = pdfium_report();
    return seen[0]->is_ready() && report && report->ends_with("  -> BOUND OK from " + kLibrary.string() + "\n") &&
           report->find("pdfium probe") == 0 && report->find("pdfium probe", 1) == std::string::npos;
  });
}

TEST(PdfiumBinding, AFailedBindLeavesNothingBoundAndAnotherPathCanFollow) {
  expect_in_fresh_process([] {
    TempDir dir;
    write_file(dir / "junk.so", "junk");
    Dl_info info{};
    // Finds the file that cairo_create was loaded from: a real shared library that loads but has
    // no PDFium functions. It fails at the lookup of the entry point, a later step than the junk
    // file reaches.
    dladdr(reinterpret_cast<void*>(&cairo_create), &info);  // a library without PDFium
    std::string other = info.dli_fname;

    auto junk = bind_pdfium_library(dir / "junk.so");
    auto wrong = bind_pdfium_library(fs::path(other));
    bool failed = !junk &&
                  junk.error().message().starts_with("pdfium: failed to load library from " +
                                                     (dir / "junk.so").string() + ": loading the library failed: ") &&
                  !wrong &&
                  wrong.error().message().starts_with("pdfium: failed to load library from " + other +
                                                      ": entry point FPDF_InitLibrary is missing: ") &&
                  bound_pdfium() == nullptr;
    if (!failed) std::fprintf(stderr, "%s\n%s\n", junk.error().message().c_str(), wrong.error().message().c_str());
    // The two failures must not use up the process's one bind, so a good path still succeeds
    // afterwards.
    auto bound = bind_pdfium_library(kLibrary);
    return failed && bound && bound_pdfium() != nullptr;
  });
}

}  // namespace
}  // namespace folv::render
