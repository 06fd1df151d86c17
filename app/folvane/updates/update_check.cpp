/*
 * Runs one update check from request to offer. The running version, client and address are
 * prepared first, the answer is gathered in memory under a size limit, and the parsed answer is
 * then weighed against the running version. The outer function passes the result on unchanged and
 * updates the application state only when the check succeeded.
 */
#include "folvane/updates/update_check.hpp"

#include <string>

#include <fmt/format.h>

#include "folvane/updates/update_requests.hpp"
#include "folvane/updates/wire.hpp"

namespace folvane::updates {

namespace {

std::expected<std::optional<UpdateInfo>, UpdateError> ask(const UpdateSettings& settings) {
  auto running = parse_update_version(settings.version);
  if (!running) return std::unexpected(std::move(running.error()));
  auto client = update_http_client(settings);
  if (!client) return std::unexpected(std::move(client.error()));
  auto key = settings.trimmed_key();
  auto request = update_check_url(settings, settings.server_base, key);
  if (!request) return std::unexpected(std::move(request.error()));
  request->total_timeout = settings.check_timeout;

  // A handler that returns false ends the request without a failure, so the reason is kept here
  // and examined after get() returns.
  std::optional<UpdateError> refused;
  std::string body;
  const auto too_large = [&] {
    return invalid_response(fmt::format("the answer is larger than {} bytes", settings.max_check_body));
  };
  auto sent = client->get(
      *request,
      [&](const ResponseHead& head) {
        if (head.status < 200 || head.status > 299) {
          refused = update_status_error(head.status);
          return false;
        }
        // Refuses an oversized answer before its body is read. The length may be absent, so the
        // pieces are counted as well.
        if (head.content_length && *head.content_length > settings.max_check_body) {
          refused = too_large();
          return false;
        }
        return true;
      },
      [&](std::string_view chunk) {
        // body never exceeds the limit, so the subtraction cannot wrap; body.size() + chunk.size()
        // is never computed.
        if (chunk.size() > settings.max_check_body - body.size()) {
          refused = too_large();
          return false;
        }
        body.append(chunk);
        return true;
      });
  if (!sent) return std::unexpected(update_network_error(sent.error()));
  if (refused) return std::unexpected(std::move(*refused));

  auto answer = read_update_answer(body);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return offered_update(std::move(*answer), *running, settings.version, settings.installer_suffix);
}

}  // namespace

std::expected<std::optional<UpdateInfo>, UpdateError> check_for_update(AppState& state,
                                                                       const UpdateSettings& settings) {
  auto result = ask(settings);
  if (result) {
    const auto& offer = *result;
    // An optional offer and no offer both clear the marker.
    state.set_required_update(offer && offer->is_required ? std::optional(offer->latest_version) : std::nullopt);
  }
  return result;
}

}  // namespace folvane::updates
