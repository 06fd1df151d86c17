/*
 * Turns a failure into an event and posts it to the service that a DSN names. parse_dsn derives
 * the envelope URL and the public key once; failure_event gathers the event on the calling thread;
 * send scrubs it, wraps it in an envelope and blocks until the transfer ends or times out. The
 * client changes none of its own state after construction, and each send uses a curl handle of its
 * own. Failures come back as values: an error text from parse_dsn, false from send.
 */
#include "folvane/startup/crash_report_client.hpp"

#include <curl/curl.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <sys/utsname.h>

#include <array>
#include <chrono>
#include <random>

#include <fmt/format.h>

#include "folv/core/version.hpp"
#include "folvane/startup/crash_scrub.hpp"
#include "folvane/updates/url.hpp"

namespace folvane {
namespace {

using folv::core::Json;

bool loopback(const std::string& host) { return host == "localhost" || host == "[::1]" || host.starts_with("127."); }

// Four 32-bit random numbers, each padded to eight hex digits, give an id of exactly 32 digits;
// without the padding a small number would shorten it.
std::string event_id() {
  std::random_device device;
  std::string id;
  for (int i = 0; i < 4; ++i) id += fmt::format("{:08x}", device());
  return id;
}

std::string utc_now() {
  // Rounding down to milliseconds first keeps the seconds and the fraction consistent: 1234 ms
  // after the epoch gives "1970-01-01T00:00:01.234Z".
  const auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", parts.tm_year + 1900, parts.tm_mon + 1,
                     parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                     (now.time_since_epoch() % std::chrono::seconds(1)).count());
}

// The calling thread's frames, innermost last as the protocol wants them.
Json stack_frames() {
  std::array<void*, 64> addresses{};
  const int count = ::backtrace(addresses.data(), static_cast<int>(addresses.size()));
  Json frames = Json::array();
  // backtrace lists the innermost frame first, so the loop runs backwards. With more than 64
  // frames it is the outermost ones that are missing.
  for (int i = count - 1; i >= 0; --i) {
    Json frame{{"instruction_addr", fmt::format("{:#x}", reinterpret_cast<std::uintptr_t>(addresses[i]))}};
    Dl_info info{};
    // dladdr knows exported symbols only, and gives their mangled names. A frame without a symbol
    // keeps its address and, where known, the binary it lies in.
    if (::dladdr(addresses[i], &info) != 0) {
      if (info.dli_sname != nullptr) frame["function"] = info.dli_sname;
      if (info.dli_fname != nullptr) frame["package"] = info.dli_fname;
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::string thread_name() {
  std::array<char, 32> name{};
  if (pthread_getname_np(pthread_self(), name.data(), name.size()) != 0) return "";
  return name.data();
}

// libcurl takes any count other than the one it passed as a write error, so the full size is
// returned; without a callback the response body would go to standard output.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

std::expected<Dsn, std::string> parse_dsn(std::string_view text) {
  auto url = updates::parse_url(text);
  if (!url) return std::unexpected("the DSN is no URL: " + url.error().text);
  if (url->scheme != "https" && url->scheme != "http") return std::unexpected("the DSN's scheme is not http(s)");
  if (!url->host || url->host->empty()) return std::unexpected("the DSN has no host");
  if (url->scheme == "http" && !loopback(*url->host)) {
    return std::unexpected("the DSN's plain http is allowed to a loopback host only");
  }
  const std::string& userinfo = url->userinfo;
  // Anything after a colon is left out: "abc:def" gives "abc". Without a colon, find returns npos
  // and the whole userinfo is the key.
  const std::string key = userinfo.substr(0, userinfo.find(':'));
  if (key.empty()) return std::unexpected("the DSN has no public key");
  if (url->query || url->fragment) return std::unexpected("the DSN has a query or fragment");
  const std::string& path = url->path;
  // The last path segment is the project and what precedes it is kept: "/a/7" gives project "7"
  // and the URL path "/a/api/7/envelope/". A path that ends in a slash has no project and is
  // refused.
  const std::size_t last = path.find_last_of('/');
  const std::string project = path.substr(last + 1);
  if (project.empty()) return std::unexpected("the DSN has no project");
  std::string base = url->scheme + "://" + *url->host;
  if (url->port) base += fmt::format(":{}", *url->port);
  return Dsn{.text = std::string(text),
             .public_key = key,
             .envelope_url = fmt::format("{}{}api/{}/envelope/", base, path.substr(0, last + 1), project)};
}

Json CrashReportClient::failure_event(std::string_view type, std::string_view value, std::string_view task) const {
  utsname system{};
  ::uname(&system);
  // The name and the frames are those of the calling thread, so this must run on the thread that
  // failed, not on the one that sends.
  const std::string thread = thread_name();
  Json event{
      {"event_id", event_id()},
      {"timestamp", utc_now()},
      {"platform", "native"},
      {"level", "fatal"},
      {"release", options_.release},
      {"environment", options_.environment},
      {"exception",
       {{"values", Json::array({Json{{"type", std::string(type)},
                                     {"value", std::string(value)},
                                     {"mechanism", {{"type", "panic"}, {"handled", false}}},
                                     {"stacktrace", {{"frames", stack_frames()}}}}})}}},
      {"threads", {{"values", Json::array({Json{{"crashed", true}, {"current", true}, {"name", thread}}})}}},
      {"contexts", {{"os", {{"name", system.sysname}, {"version", system.release}}}}},
  };
  if (!task.empty()) event["tags"] = Json{{"task", std::string(task)}};
  return event;
}

bool CrashReportClient::send(Json event) const {
  // Scrubbing comes before serialising, so the length in the item header counts the bytes that are
  // really sent. That length leaves out the closing newline.
  const Json scrubbed = scrub_event(std::move(event));
  const std::string payload = folv::core::write_json(scrubbed);
  const Json header{{"event_id", scrubbed.value("event_id", "")}, {"dsn", options_.dsn.text}, {"sent_at", utc_now()}};
  const Json item{{"type", "event"}, {"length", payload.size()}};
  const std::string body = folv::core::write_json(header) + "\n" + folv::core::write_json(item) + "\n" + payload + "\n";

  CURL* curl = curl_easy_init();
  if (curl == nullptr) return false;
  const std::string auth =
      fmt::format("X-Sentry-Auth: Sentry sentry_version=7, sentry_client=folvane/{}, sentry_key={}",
                  folv::core::kAppVersion, options_.dsn.public_key);
  curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
  headers = curl_slist_append(headers, "Content-Type: application/x-sentry-envelope");
  curl_easy_setopt(curl, CURLOPT_URL, options_.dsn.envelope_url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // libcurl does not copy the body given this way, nor the header list, so both must live until
  // curl_easy_perform has returned.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  // The limit covers the whole transfer, connecting included. Zero would mean no limit to libcurl.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.shutdown_timeout.count()));
  // Keeps libcurl from using signals for its timeouts, which would be unsound in a process with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // CURLE_OK only says that the exchange worked; an HTTP error status counts as a success there.
  // Redirects are not followed, so a 3xx answer is a failure too.
  return result == CURLE_OK && status >= 200 && status < 300;
}

}  // namespace folvane
