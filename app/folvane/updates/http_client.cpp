/*
 * Fetches an address over HTTPS with libcurl and streams the answer to two caller handlers, one
 * for the head and one for body chunks. get runs one transfer per hop and follows redirects
 * itself, so that the configured policy can judge each target before it is requested. The curl
 * callbacks share a Hop, whose flags tell get why a transfer ended: stopped by the caller, idle
 * too long, or redirected. Copies of a client may share one curl handle, which must not be used by
 * two threads at once.
 */
#include "folvane/updates/http_client.hpp"

#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

namespace folvane::updates {

namespace {

using Clock = std::chrono::steady_clock;

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The state of one hop while curl runs it.
struct Hop {
  CURL* curl = nullptr;
  const HeadHandler* on_head = nullptr;
  const ChunkHandler* on_chunk = nullptr;
  std::chrono::milliseconds read_timeout{};
  // Starts at the hop's creation, so time spent connecting counts as idle time too.
  Clock::time_point last_activity = Clock::now();
  bool location_seen = false;     // the current response has a Location header
  bool redirect_pending = false;  // a redirect status with a Location: its body is dropped
  std::optional<Url> redirect;    // where the response redirects to, once resolved
  bool head_delivered = false;
  bool stopped = false;
  bool timed_out = false;
};

// Hands the response's head to the caller; false when the caller stops there.
bool deliver_head(Hop& hop) {
  long status = 0;
  curl_easy_getinfo(hop.curl, CURLINFO_RESPONSE_CODE, &status);
  // Stays -1 when the length is unknown; 0 is a real length and is passed on.
  curl_off_t announced = -1;
  curl_easy_getinfo(hop.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  ResponseHead head{.status = status};
  if (announced >= 0) head.content_length = static_cast<std::uint64_t>(announced);
  // From here on a failure of the transfer counts as a body failure, not a request failure.
  hop.head_delivered = true;
  if ((*hop.on_head)(head)) return true;
  hop.stopped = true;
  return false;
}

std::size_t on_header(char* data, std::size_t, std::size_t length, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  hop.last_activity = Clock::now();
  std::string_view line(data, length);
  // A status line opens a new response, so a Location seen in an interim 103 does not count for
  // the 200 after it.
  if (line.starts_with("HTTP/")) hop.location_seen = false;
  // Header names may come in any case, and the line has no terminating zero, hence the length
  // check before nine characters are compared.
  if (line.size() > 9 && curl_strnequal(line.data(), "location:", 9)) hop.location_seen = true;
  // The blank line ends the header block; only then are the status and the presence of a Location
  // both settled.
  if (line != "\r\n" && line != "\n") return length;
  long status = 0;
  curl_easy_getinfo(hop.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return length;  // an interim response; the final one follows
  // curl resolves the target only once the response has ended.
  if (is_redirect_status(status) && hop.location_seen) {
    hop.redirect_pending = true;
    return length;
  }
  // Any count other than length makes curl abort the transfer.
  return deliver_head(hop) ? length : 0;
}

std::size_t on_body(char* data, std::size_t, std::size_t length, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  hop.last_activity = Clock::now();
  // Accepts a redirect's body without passing it on, so the transfer can end normally.
  if (hop.redirect_pending || length == 0) return length;
  if ((*hop.on_chunk)(std::string_view(data, length))) return length;
  hop.stopped = true;
  return 0;
}

// curl calls this during the transfer, about once a second when nothing moves, so a stall may be
// noticed slightly late. With a 30 s limit and the last data at second 10, it aborts from second
// 40 on.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& hop = *static_cast<Hop*>(user);
  if (Clock::now() - hop.last_activity < hop.read_timeout) return 0;
  hop.timed_out = true;
  return 1;
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

struct HttpClient::Handle {
  CURL* curl;
  explicit Handle(CURL* c) : curl(c) {}
  ~Handle() { curl_easy_cleanup(curl); }
};

std::string HttpFailure::description() const {
  static constexpr std::string_view kKinds[] = {"builder error", "error sending request", "error following redirect",
                                                "request or response body error"};
  // The text is picked by the numeric value of kind, so the array must keep the order of the enum.
  auto kind_text = kKinds[static_cast<std::size_t>(kind)];
  if (url.empty()) return std::string(kind_text);
  return fmt::format("{} for url ({})", kind_text, url);
}

std::expected<HttpClient, HttpFailure> HttpClient::create(HttpClientConfig config) {
  static std::once_flag global;
  static CURLcode global_rc = CURLE_OK;
  // curl's global setup runs once per process; its result is kept, so after a failure every later
  // create fails in the same way.
  std::call_once(global, [] { global_rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global_rc != CURLE_OK)
    return std::unexpected(HttpFailure{HttpFailure::Kind::Builder, "", curl_easy_strerror(global_rc)});
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected(HttpFailure{HttpFailure::Kind::Builder, "", "cannot create a transfer handle"});
  return HttpClient(std::move(config), std::make_shared<Handle>(curl));
}

std::expected<void, HttpFailure> HttpClient::get(const HttpRequest& request, const HeadHandler& on_head,
                                                 const ChunkHandler& on_chunk) {
  CURL* curl = handle_->curl;
  std::unique_ptr<curl_slist, SlistFree> headers;
  for (const auto& [name, value] : request.headers) {
    curl_slist* appended = curl_slist_append(headers.get(), fmt::format("{}: {}", name, value).c_str());
    if (!appended) return std::unexpected(HttpFailure{HttpFailure::Kind::Builder, request.url.href(), "out of memory"});
    // On success curl returns the head of the extended list, which may be the pointer already
    // held. Releasing first keeps reset from freeing it; on failure above, the old list is still
    // owned and gets freed.
    headers.release();
    headers.reset(appended);
  }
  std::optional<Clock::time_point> deadline;
  if (request.total_timeout) deadline = Clock::now() + *request.total_timeout;
  // With NOCOPY curl reads the certificates from config_ directly, so they must stay unchanged
  // during the transfer.
  curl_blob roots{
      .data = config_.root_certificates.data(), .len = config_.root_certificates.size(), .flags = CURL_BLOB_NOCOPY};

  std::vector<Url> requested{request.url};
  for (;;) {
    // This reference dies when requested grows at the end of the loop, so the address is copied
    // out of it.
    const Url& current = requested.back();
    const std::string address = current.href();
    auto failure = [&](HttpFailure::Kind kind, std::string cause) {
      return std::unexpected(HttpFailure{kind, address, std::move(cause)});
    };
    Hop hop{.curl = curl, .on_head = &on_head, .on_chunk = &on_chunk, .read_timeout = config_.read_timeout};

    // Drops the previous hop's options, including its pointers to a Hop that is gone, but keeps
    // live connections for reuse. All options must therefore be set again.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    // Applies to redirect targets too, since each hop sets it: any other scheme fails.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, config_.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    // curl only reports the target; the loop below decides whether to go there.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for timeouts, which is unsuitable in a process with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config_.connect_timeout.count()));
    // Clears curl's default certificate locations, leaving the roots given in the blob.
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &roots);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &hop);
    if (deadline) {
      // The deadline covers all hops together: with 10 s in total and 4 s used by the first, the
      // second gets 6000 ms. A remainder below one millisecond rounds to 0, which curl would read
      // as no limit, so it returns as timed out.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) return failure(HttpFailure::Kind::Request, "operation timed out");
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    }

    CURLcode rc = curl_easy_perform(curl);
    // Tested before rc, because curl reports the caller's stop as an error although it is a normal
    // end. The idle timeout is tested early for the same reason, to give its own text.
    if (hop.stopped) return {};
    auto kind = hop.head_delivered ? HttpFailure::Kind::Body : HttpFailure::Kind::Request;
    if (hop.timed_out) return failure(kind, "read timed out");
    if (rc != CURLE_OK) return failure(kind, curl_easy_strerror(rc));
    if (hop.redirect_pending) {
      char* target = nullptr;
      // The string belongs to the curl handle, so it is parsed before the next reset.
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target);
      if (target)
        if (auto next = parse_url(target)) hop.redirect = std::move(*next);
      // A redirect without a usable target is the response itself.
      if (!hop.redirect) {
        // on_header held this head back while a redirect was expected.
        deliver_head(hop);
        return {};
      }
    }
    if (!hop.redirect) {
      if (!hop.head_delivered) return failure(kind, "no response");
      return {};
    }
    // The policy sees the new target and the addresses requested so far, oldest first. The loop
    // has no hop limit of its own, so the policy has to end a circular chain.
    if (auto refused = config_.redirect_policy(*hop.redirect, requested); !refused)
      return std::unexpected(
          HttpFailure{HttpFailure::Kind::Redirect, hop.redirect->href(), std::move(refused.error())});
    requested.push_back(std::move(*hop.redirect));
  }
}

std::optional<std::string_view> reason_phrase(long status) {
  static constexpr std::pair<long, std::string_view> kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // A code outside the table, such as 306 or 599, gives no phrase.
  for (const auto& [code, phrase] : kPhrases)
    if (code == status) return phrase;
  return std::nullopt;
}

}  // namespace folvane::updates
