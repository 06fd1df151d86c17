// The pieces every request to the release service is made with: the client and its
// redirect rule, the check request with its address, query and key header, and the
// failures of the HTTP client as update errors.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "folvane/updates/http_client.hpp"
#include "folvane/updates/update_error.hpp"
#include "folvane/updates/update_settings.hpp"
#include "folvane/updates/url.hpp"

namespace folvane::updates {

// A new client with the user agent, the timeouts, the redirect rule and the root
// certificates of the settings.
std::expected<HttpClient, UpdateError> update_http_client(const UpdateSettings& settings);

// Every hop keeps the origin of the address that answered with it ("cross-origin
// redirects are refused"), and an exchange follows at most four ("too many redirects").
std::expected<void, std::string> update_redirect_policy(const Url& next, std::span<const Url> previous);

// The check request: "{base}/api/check/{app id}?version=…&channel=…&arch=…" with the
// key header when there is a key. The base must be an https address.
std::expected<HttpRequest, UpdateError> update_check_url(const UpdateSettings& settings, std::string_view server_base,
                                                         std::optional<std::string_view> key);

// Adds X-Api-Key with the key trimmed of white space; nothing for no key or a blank one.
// A key with a control byte other than a tab is update_unauthorized.
std::expected<void, UpdateError> add_update_key_header(HttpRequest& request, std::optional<std::string_view> key);

// The server base parsed as an https address; update_network "invalid update server URL
// {base}: {fault}" otherwise.
std::expected<Url, UpdateError> parse_server_base(std::string_view server_base, std::string_view address);

// update_network with the client's description of its failure.
UpdateError update_network_error(const HttpFailure& failure);

// "the update server answered {status} {reason}", coded by the status: 401 and 403
// update_unauthorized, 404 update_not_found, 429 update_rate_limited, else update_server.
UpdateError update_status_error(long status);

}  // namespace folvane::updates
