/*
 * Turns update operations into command replies, with failures becoming error text. Installing is a
 * chain in which each step needs the one before: a fresh check, the cache folder, the download,
 * the launch and finally the request to exit. A step that fails ends the command, so the
 * application keeps running unless the installer was started.
 */
#include "folvane/updates/update_commands.hpp"

#include "folv/core/record.hpp"
#include "folvane/export/export_registry.hpp"
#include "folvane/updates/installer_launch.hpp"
#include "folvane/updates/update_check.hpp"
#include "folvane/updates/update_download.hpp"

namespace folvane::updates {

namespace {

std::unexpected<std::string> rejected(const UpdateError& error) { return std::unexpected(error.to_string()); }

std::optional<UpdateError> export_running(AppState& state) {
  if (state.exports()->empty()) return std::nullopt;
  return UpdateError(UpdateCode::Launch, "cannot install an update while an export is running");
}

}  // namespace

CommandResult update_check(AppState& state, const UpdateSettings& settings) {
  auto offer = check_for_update(state, settings);
  if (!offer) return rejected(offer.error());
  // The outer level holds success or failure, the inner one whether there is an offer; hence the
  // double dereference below.
  if (!*offer) return reply_null();
  return reply_value(**offer);
}

CommandResult update_install(AppState& state, const UpdateSettings& settings, const InstallHost& host) {
  if (auto busy = export_running(state)) return rejected(*busy);
  auto offer = check_for_update(state, settings);
  if (!offer) return rejected(offer.error());
  if (!*offer) return rejected(UpdateError(UpdateCode::NotFound, "no newer version is available"));
  auto cache = host.cache_dir();
  if (!cache) return rejected(UpdateError(UpdateCode::Io, "cannot resolve the cache directory: " + cache.error()));

  ProgressThrottle throttle(host.events);
  auto key = settings.trimmed_key();
  auto installer = download_update(**offer, *cache / "updates", settings.server_base, key, settings,
                                   [&](std::uint64_t downloaded, std::uint64_t total) { throttle(downloaded, total); });
  if (!installer) return rejected(installer.error());
  // Asked again because an export may have begun during the download, and the exit below would cut
  // it off. The downloaded installer stays in the cache folder.
  if (auto busy = export_running(state)) return rejected(*busy);
  if (auto launched = launch_installer(*installer, settings.installer_args); !launched)
    return rejected(launched.error());
  // exit only requests the end and returns, so the reply below is still produced.
  host.exit(0);
  return reply_null();
}

}  // namespace folvane::updates
