// An offered update as the rest of the program sees it, and the checks an answer of the
// release service passes before its offer is trusted.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "folv/core/record.hpp"
#include "folvane/updates/semver.hpp"
#include "folvane/updates/update_error.hpp"
#include "folvane/updates/url.hpp"
#include "folvane/updates/wire.hpp"

namespace folvane::updates {

struct UpdateInfo {
  std::string current_version;
  std::string latest_version;
  std::string release_notes;
  std::optional<std::string> release_date;
  bool is_required = false;
  std::string filename;
  std::uint64_t size = 0;
  std::string sha256;  // in the case the service sent
  // The answer's `url` as received; the download takes it from here, the front end never
  // sees it.
  std::string download_url;
};

std::expected<WireVersion, UpdateError> latest_version_missing(std::optional<WireVersion> version);
std::expected<WireDownload, UpdateError> download_missing(std::optional<WireDownload> download);

// The version text as a semantic version; update_malformed "version {quoted}: {fault}".
std::expected<SemVer, UpdateError> parse_update_version(std::string_view text);

// A plain file name of ASCII letters, digits, '-', '.' and '_' that ends in `suffix`
// (".exe") with at least one character before it.
std::expected<std::string, UpdateError> check_installer_file_name(std::string name, std::string_view suffix);

// An absolute URL whose scheme is https.
std::expected<Url, UpdateError> check_download_url(std::string_view address);

// 64 hexadecimal digits in either case.
std::expected<void, UpdateError> check_sha256_digest(std::string_view digest);

// What an answer offers the running version: none when it has no update or offers a
// version that is not newer; else the update once its file name, address and digest
// have passed their checks, in that order.
std::expected<std::optional<UpdateInfo>, UpdateError> offered_update(WireCheck answer, const SemVer& running,
                                                                     std::string_view running_text,
                                                                     std::string_view installer_suffix);

}  // namespace folvane::updates

namespace folv::core {

// The reply of update_check: eight keys, the download address left out.
template <>
struct Record<folvane::updates::UpdateInfo> {
  using T = folvane::updates::UpdateInfo;
  static constexpr std::string_view name = "UpdateInfo";
  static constexpr auto fields = rec::List{rec::required("currentVersion", &T::current_version),
                                           rec::required("latestVersion", &T::latest_version),
                                           rec::required("releaseNotes", &T::release_notes),
                                           rec::optional("releaseDate", &T::release_date),
                                           rec::required("isRequired", &T::is_required),
                                           rec::required("filename", &T::filename),
                                           rec::required("size", &T::size),
                                           rec::required("sha256", &T::sha256)};
  static constexpr auto left_out = rec::List{&T::download_url};  // the download's, never the page's
};

}  // namespace folv::core
