/*
 * Builds what a request to the update server needs and turns failures into UpdateError values.
 * update_check_url is the main path: it joins base and app id, has parse_server_base insist on
 * https, writes the query and lets add_update_key_header add the key. update_http_client hands
 * update_redirect_policy to the client as its rule for redirects. The functions work on their
 * arguments alone and share no state.
 */
#include "folvane/updates/update_requests.hpp"

#include <fmt/format.h>

#include "folv/core/text.hpp"

namespace folvane::updates {

namespace {

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a blank is '+',
// every other byte %XX.
void append_form_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 0x7F as well:
    // 0xC3 becomes "%C3".
    auto c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
                 c == '.' || c == '_';
    if (plain) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

}  // namespace

std::expected<HttpClient, UpdateError> update_http_client(const UpdateSettings& settings) {
  auto client = HttpClient::create({.user_agent = settings.user_agent(),
                                    .connect_timeout = settings.connect_timeout,
                                    .read_timeout = settings.read_timeout,
                                    .redirect_policy = update_redirect_policy,
                                    .root_certificates = settings.root_certificates});
  if (!client)
    return std::unexpected(
        UpdateError(UpdateCode::Network, "cannot create the HTTP client: " + client.error().description()));
  return std::move(*client);
}

std::expected<void, std::string> update_redirect_policy(const Url& next, std::span<const Url> previous) {
  // Compares with the address that just redirected, not with the first one. Since same_origin
  // includes the scheme, a step from https down to http is refused here too, and so is a call with
  // no previous address.
  if (previous.empty() || !same_origin(previous.back(), next))
    return std::unexpected(std::string("cross-origin redirects are refused"));
  // The first address counts among the previous ones, so five entries mean that four redirects are
  // used up.
  if (previous.size() >= 5) return std::unexpected(std::string("too many redirects"));
  return {};
}

// `address` is what gets parsed, while `server_base` only appears in the error message, which
// therefore shows the configured base and not the address built from it.
std::expected<Url, UpdateError> parse_server_base(std::string_view server_base, std::string_view address) {
  auto invalid = [&](std::string_view fault) {
    return std::unexpected(
        UpdateError(UpdateCode::Network, fmt::format("invalid update server URL {}: {}", server_base, fault)));
  };
  auto url = parse_url(address);
  if (!url) return invalid(url.error().text);
  // The key and the answer travel only over TLS.
  if (url->scheme != "https") return invalid("the address must use https");
  return std::move(*url);
}

std::expected<HttpRequest, UpdateError> update_check_url(const UpdateSettings& settings, std::string_view server_base,
                                                         std::optional<std::string_view> key) {
  std::string_view base = server_base;
  while (base.ends_with('/')) base.remove_suffix(1);
  auto url = parse_server_base(server_base, fmt::format("{}/api/check/{}", base, settings.app_id));
  if (!url) return std::unexpected(std::move(url.error()));
  std::string query = url->query.value_or("");
  for (auto [name, value] : {std::pair<std::string_view, std::string_view>{"version", settings.version},
                             {"channel", settings.channel},
                             {"arch", settings.arch}}) {
    if (!query.empty()) query += '&';
    append_form_encoded(query, name);
    query += '=';
    append_form_encoded(query, value);
  }
  // Set after parsing, so the encoded pairs don't pass through parse_url's own encoding. A '+' in
  // a version is already "%2B" here, as a bare '+' would stand for a blank.
  url->query = std::move(query);
  HttpRequest request{.url = std::move(*url)};
  if (auto keyed = add_update_key_header(request, key); !keyed) return std::unexpected(std::move(keyed.error()));
  return request;
}

std::expected<void, UpdateError> add_update_key_header(HttpRequest& request, std::optional<std::string_view> key) {
  if (!key) return {};
  auto trimmed = folv::core::text::trim(*key);
  if (trimmed.empty()) return {};
  for (char ch : trimmed) {
    auto c = static_cast<unsigned char>(ch);
    // Line breaks are among the refused bytes; one inside the key would end the header early. The
    // message leaves the key out.
    if ((c < 0x20 && c != '\t') || c == 0x7F)
      return std::unexpected(UpdateError(UpdateCode::Unauthorized, "the update key is not a valid header value"));
  }
  request.headers.emplace_back("X-Api-Key", std::string(trimmed));
  return {};
}

UpdateError update_network_error(const HttpFailure& failure) { return {UpdateCode::Network, failure.description()}; }

UpdateError update_status_error(long status) {
  UpdateCode code = status == 401 || status == 403 ? UpdateCode::Unauthorized
                    : status == 404                ? UpdateCode::NotFound
                    : status == 429                ? UpdateCode::RateLimited
                                                   : UpdateCode::Server;
  return {code, fmt::format("the update server answered {} {}", status,
                            reason_phrase(status).value_or("<unknown status code>"))};
}

}  // namespace folvane::updates
