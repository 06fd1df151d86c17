/*
 * Turns the decoded answer of an update check into an UpdateInfo, no offer, or an error. Control
 * runs through offered_update, which calls the small checks one after another and returns at the
 * first that fails, passing its error on unchanged. The parts of the answer are moved from step to
 * step, so a later step must not read a member that an earlier one has moved out. No state is kept
 * between calls.
 */
#include "folvane/updates/update_offer.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "folv/core/text.hpp"

namespace folvane::updates {

namespace text = folv::core::text;

// Called only once has_update is true, so an answer without an update may leave the field out.
std::expected<WireVersion, UpdateError> latest_version_missing(std::optional<WireVersion> version) {
  if (!version) return std::unexpected(invalid_response("latestVersion is missing"));
  return std::move(*version);
}

std::expected<WireDownload, UpdateError> download_missing(std::optional<WireDownload> download) {
  if (!download) return std::unexpected(invalid_response("download is missing"));
  return std::move(*download);
}

std::expected<SemVer, UpdateError> parse_update_version(std::string_view version_text) {
  auto version = parse_semver(version_text);
  if (!version)
    return std::unexpected(
        invalid_response(fmt::format("version {}: {}", text::quoted(version_text), version.error().message())));
  return std::move(*version);
}

std::expected<std::string, UpdateError> check_installer_file_name(std::string name, std::string_view suffix) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  };
  // With the suffix ".exe", the name ".exe" alone fails for its size and "a/b.exe" for the slash.
  // The suffix is compared with its case, so "a.EXE" fails too.
  if (name.size() > suffix.size() && name.ends_with(suffix) && std::ranges::all_of(name, plain)) return name;
  return std::unexpected(UpdateError(UpdateCode::Malformed, "unsafe installer file name " + text::quoted(name)));
}

std::expected<Url, UpdateError> check_download_url(std::string_view address) {
  auto url = parse_url(address);
  if (!url)
    return std::unexpected(
        invalid_response(fmt::format("download.url {}: {}", text::quoted(address), url.error().text)));
  if (url->scheme != "https")
    return std::unexpected(invalid_response(fmt::format("download.url must use https, got {}", url->scheme)));
  return std::move(*url);
}

std::expected<void, UpdateError> check_sha256_digest(std::string_view digest) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  // The length test also covers an empty text, for which all_of is true.
  if (digest.size() == 64 && std::ranges::all_of(digest, hex)) return {};
  return std::unexpected(invalid_response("download.sha256 is not a SHA-256 hex digest"));
}

std::expected<std::optional<UpdateInfo>, UpdateError> offered_update(WireCheck answer, const SemVer& running,
                                                                     std::string_view running_text,
                                                                     std::string_view installer_suffix) {
  if (!answer.has_update) return std::nullopt;
  auto version = latest_version_missing(std::move(answer.latest_version));
  if (!version) return std::unexpected(std::move(version.error()));
  auto download = download_missing(std::move(answer.download));
  if (!download) return std::unexpected(std::move(download.error()));
  auto offered = parse_update_version(version->version);
  if (!offered) return std::unexpected(std::move(offered.error()));
  // An offer of the running version or an older one ends here, before the download's contents are
  // looked at. A bad file name beside an old version is thus no error, while a missing download
  // object is one.
  if (compare_versions(*offered, running) <= 0) return std::nullopt;

  auto filename = check_installer_file_name(std::move(download->filename), installer_suffix);
  if (!filename) return std::unexpected(std::move(filename.error()));
  // The parsed address serves only the check; the text as received goes into the result.
  if (auto url = check_download_url(download->url); !url) return std::unexpected(std::move(url.error()));
  if (auto digest = check_sha256_digest(download->sha256); !digest) return std::unexpected(std::move(digest.error()));
  return UpdateInfo{
      .current_version = std::string(running_text),
      .latest_version = std::move(version->version),
      .release_notes = std::move(version->release_notes).value_or(""),
      .release_date = std::move(version->release_date),
      .is_required = version->is_required,
      .filename = std::move(*filename),
      .size = download->size,
      .sha256 = std::move(download->sha256),
      .download_url = std::move(download->url),
  };
}

}  // namespace folvane::updates
