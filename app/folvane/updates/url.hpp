// Absolute URLs as the WHATWG URL Standard parses them, for what the update requests
// need: the scheme, the host (international names in their ASCII form, IP addresses as
// numbers), the port, the serialised address and the origin.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace folvane::updates {

struct Url {
  std::string scheme;                 // lower case, without the ':'
  std::string userinfo;               // "user:password" as written, percent-encoded; empty when none
  std::optional<std::string> host;    // serialised: a lower-case ASCII domain, "1.2.3.4" or "[::1]"
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::string path;                   // serialised, "/" at least for the special schemes
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The scheme's default port: 443 for https, 80 for http, …; none for other schemes.
  std::optional<std::uint16_t> default_port() const;
  // The whole address as the standard serialises it.
  std::string href() const;
};

// "empty host", "invalid port number", "relative URL without a base", …
struct UrlError {
  std::string text;
  const std::string& message() const { return text; }
};

// Parses an absolute URL without a base.
std::expected<Url, UrlError> parse_url(std::string_view text);

// Whether both have the same tuple origin: http or https, equal scheme, host and
// effective port. Other schemes have an opaque origin, which matches nothing.
bool same_origin(const Url& a, const Url& b);

}  // namespace folvane::updates
