// The release service's answer to an update check, as it is sent: three records with
// camelCase keys, each given as an object or as an array of its values in order.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "folv/core/record.hpp"
#include "folvane/updates/update_error.hpp"

namespace folvane::updates {

struct WireVersion {
  std::string version;
  std::optional<std::string> release_notes;
  std::optional<std::string> release_date;  // as the service writes it; never parsed
  bool is_required = false;
};

struct WireDownload {
  std::string url;
  std::string filename;
  std::uint64_t size = 0;
  std::string sha256;
};

struct WireCheck {
  bool has_update = false;
  std::optional<WireVersion> latest_version;
  std::optional<WireDownload> download;
};

// Reads the whole body as one WireCheck; a failure is update_malformed with the reader's
// description and the position where reading stopped.
std::expected<WireCheck, UpdateError> read_update_answer(std::string_view body);

}  // namespace folvane::updates

namespace folv::core {

template <>
struct Record<folvane::updates::WireVersion> {
  using T = folvane::updates::WireVersion;
  static constexpr std::string_view name = "WireVersion";
  static constexpr auto fields =
      rec::List{rec::required("version", &T::version), rec::optional("releaseNotes", &T::release_notes),
                rec::optional("releaseDate", &T::release_date), rec::required("isRequired", &T::is_required)};
};

template <>
struct Record<folvane::updates::WireDownload> {
  using T = folvane::updates::WireDownload;
  static constexpr std::string_view name = "WireDownload";
  static constexpr auto fields = rec::List{rec::required("url", &T::url), rec::required("filename", &T::filename),
                                           rec::required("size", &T::size), rec::required("sha256", &T::sha256)};
};

template <>
struct Record<folvane::updates::WireCheck> {
  using T = folvane::updates::WireCheck;
  static constexpr std::string_view name = "WireCheck";
  static constexpr auto fields =
      rec::List{rec::required("hasUpdate", &T::has_update), rec::optional("latestVersion", &T::latest_version),
                rec::optional("download", &T::download)};
};

}  // namespace folv::core
