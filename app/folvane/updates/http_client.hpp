// A small HTTP/1.1 client over TLS for the update requests (libcurl underneath): https
// only, server chains verified against the root certificates it is given (never the
// system's store), a connect timeout, a read timeout that restarts with every piece
// received, an optional total timeout per request, and redirects decided by a policy
// before each hop is followed. Responses are delivered as they stream.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folvane/updates/url.hpp"

namespace folvane::updates {

// Why a request could not be completed.
struct HttpFailure {
  enum class Kind { Builder, Request, Redirect, Body };
  Kind kind;
  std::string url;    // the address the failure belongs to; empty when none
  std::string cause;  // the underlying reason (a refused connection, a redirect policy's text)

  // The kind and the address, without the cause: "error sending request for url (…)".
  std::string description() const;
};

// Follow, or refuse with a reason. `previous` holds the addresses requested so far, the
// request's own first and the one that answered with this redirect last.
using RedirectPolicy = std::function<std::expected<void, std::string>(const Url& next, std::span<const Url> previous)>;

struct HttpClientConfig {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds read_timeout{60'000};
  RedirectPolicy redirect_policy;
  std::string root_certificates;  // PEM
};

struct HttpRequest {
  Url url;
  // Sent on every hop. Their values are never shown in diagnostics.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::chrono::milliseconds> total_timeout;
};

struct ResponseHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // when the response announces an exact one
};

// Called once with the final response's head, then once per piece of its body; a handler
// that returns false stops the response there, which is no failure.
using HeadHandler = std::function<bool(const ResponseHead&)>;
using ChunkHandler = std::function<bool(std::string_view)>;

class HttpClient {
 public:
  static std::expected<HttpClient, HttpFailure> create(HttpClientConfig config);

  // A GET of the request's address, following the redirects the policy allows.
  std::expected<void, HttpFailure> get(const HttpRequest& request, const HeadHandler& on_head,
                                       const ChunkHandler& on_chunk);

 private:
  struct Handle;
  HttpClient(HttpClientConfig config, std::shared_ptr<Handle> handle)
      : config_(std::move(config)), handle_(std::move(handle)) {}

  HttpClientConfig config_;
  std::shared_ptr<Handle> handle_;
};

// The standard reason phrase of a status code; none for a code without one.
std::optional<std::string_view> reason_phrase(long status);

}  // namespace folvane::updates
