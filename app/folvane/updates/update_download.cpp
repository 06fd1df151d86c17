/*
 * Fetches an installer in two stages. The transfer streams the body into a partial file while
 * hashing the same pieces, and hands back the digest; the caller then compares it and moves the
 * file to its final name. Failures during the transfer or a wrong digest lead to the partial
 * file's removal, and an older installer is left alone until the new one has passed. Progress
 * reports go through a throttle that limits how often events are sent.
 */
#include "folvane/updates/update_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "folv/core/digest.hpp"
#include "folv/io/scoped_fd.hpp"
#include "folvane/files/path_text.hpp"
#include "folvane/updates/update_requests.hpp"

namespace folvane::updates {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// One transfer's inputs, held mostly by reference: the object must not outlive the call that
// builds it, which is why it is created and run in a single expression.
struct Transfer {
  const UpdateInfo& info;
  const fs::path& partial;
  std::string_view server_base;
  std::optional<std::string_view> key;
  const ProgressReporter& progress;
  const UpdateSettings& settings;
  HttpClient& client;

  // Steps from the address check to the closed partial file; the computed digest.
  std::expected<std::string, UpdateError> run() {
    auto address = check_download_url(info.download_url);
    if (!address) return std::unexpected(std::move(address.error()));
    // Parsed even when there is no key, so an unusable server base fails the download before
    // anything is sent.
    auto base = parse_server_base(server_base, server_base);
    if (!base) return std::unexpected(std::move(base.error()));
    // A server trickling bytes never ends the read timeout: the whole transfer has a limit.
    HttpRequest request{.url = std::move(*address), .total_timeout = settings.download_timeout};
    if (key && same_origin(*base, request.url))
      if (auto keyed = add_update_key_header(request, key); !keyed) return std::unexpected(std::move(keyed.error()));

    std::optional<UpdateError> stop;
    std::optional<folv::io::ScopedFd> file;
    folv::core::Sha256Stream digest;
    std::uint64_t downloaded = 0;
    std::uint64_t total = 0;
    auto sent = client.get(
        request,
        [&](const ResponseHead& head) {
          if (head.status < 200 || head.status > 299) {
            stop = update_status_error(head.status);
            return false;
          }
          // Serves progress reports only; the size checks use info.size, whatever length the
          // response announces.
          total = head.content_length.value_or(info.size);
          // O_TRUNC drops what an earlier attempt left behind. Mode 0700 gives the owner the
          // execute permission needed to start the file later, and the rename keeps it.
          int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
          if (fd < 0) {
            stop = io_error("cannot create", path_text(partial), errno_text(errno));
            return false;
          }
          file.emplace(fd);
          return true;
        },
        [&](std::string_view chunk) {
          // The file must be exactly the announced size: no byte past it is taken.
          if (chunk.size() > info.size - downloaded) {
            stop = UpdateError(UpdateCode::Checksum,
                               fmt::format("{} is larger than the announced {} bytes", info.filename, info.size));
            return false;
          }
          digest.update(chunk);
          if (int error = folv::io::write_all(file->get(), chunk)) {
            stop = io_error("cannot write", path_text(partial), errno_text(error));
            return false;
          }
          // Stays at or below info.size because larger pieces were turned away above, so the
          // subtraction there cannot wrap. With 1000 bytes announced and 900 taken, a piece of 100
          // fits and one of 101 is refused.
          downloaded += chunk.size();
          progress(downloaded, total);
          return true;
        });
    // A stop set by a handler leaves sent successful, so it has to be looked at separately or a
    // cut-off file would go on to the later steps.
    if (stop) return std::unexpected(std::move(*stop));
    if (!sent) return std::unexpected(update_network_error(sent.error()));
    // file is set by now, since a completed request has passed the head handler. Closing
    // explicitly lets a late write error surface, and no write descriptor remains when the
    // installer is started.
    if (!file->close()) return std::unexpected(io_error("cannot write", path_text(partial), errno_text(errno)));
    // Only a shortfall can reach this point, such as a body that ends early.
    if (downloaded != info.size)
      return std::unexpected(UpdateError(
          UpdateCode::Checksum, fmt::format("{} has {} bytes, expected {}", info.filename, downloaded, info.size)));
    return std::move(digest).finish();
  }
};

// Ignores the case of ASCII letters, since hexadecimal digests may be written either way: "AB"
// matches "ab".
bool same_digest(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::expected<fs::path, UpdateError> download_update(const UpdateInfo& info, const fs::path& folder,
                                                     std::string_view server_base, std::optional<std::string_view> key,
                                                     const UpdateSettings& settings, const ProgressReporter& progress) {
  // Comes before any path is built, because the name is supplied by the offer and becomes part of
  // two paths.
  auto filename = check_installer_file_name(info.filename, settings.installer_suffix);
  if (!filename) return std::unexpected(std::move(filename.error()));
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(io_error("cannot create", path_text(folder), error.message()));
  const fs::path installer = folder / *filename;
  const fs::path partial = folder / (*filename + ".part");
  auto client = update_http_client(settings);
  if (!client) return std::unexpected(std::move(client.error()));

  auto computed = Transfer{info, partial, server_base, key, progress, settings, *client}.run();
  if (!computed) {
    fs::remove(partial, error);  // best effort: the transfer's error is the one reported
    return std::unexpected(std::move(computed.error()));
  }
  if (!same_digest(*computed, info.sha256)) {
    // remove also returns false when the file is already gone, which is fine; only a real error
    // replaces the mismatch report.
    if (!fs::remove(partial, error) && error)
      return std::unexpected(io_error("cannot remove", path_text(partial), error.message()));
    return std::unexpected(UpdateError(UpdateCode::Checksum, fmt::format("SHA-256 mismatch for {}: expected {}, got {}",
                                                                         info.filename, info.sha256, *computed)));
  }
  // A missing older installer sets no error, so a first download passes.
  fs::remove(installer, error);
  if (error) return std::unexpected(io_error("cannot replace", path_text(installer), error.message()));
  // Both names lie in the same folder, so this is a rename and not a copy, and the final name
  // never shows a half-written file.
  fs::rename(partial, installer, error);
  if (error) return std::unexpected(io_error("cannot finalize", path_text(installer), error.message()));
  return installer;
}

void ProgressThrottle::operator()(std::uint64_t downloaded, std::uint64_t total) {
  const auto now = now_();
  // With a 100 ms interval and a send at 0, a call at 60 is skipped and one at 120 is sent, after
  // which the next is due at 220. Reaching the total overrides the interval, so the last piece is
  // reported. A clock reading at or before the last send counts as not yet due.
  const bool due = !last_sent_ || downloaded >= total || (now > *last_sent_ && now - *last_sent_ >= interval_);
  if (!due) return;
  last_sent_ = now;
  (void)events_->emit("update_progress", fmt::format(R"({{"downloaded":{},"total":{}}})", downloaded, total));
}

}  // namespace folvane::updates
