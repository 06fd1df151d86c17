/*
 * Serves the application's own URI scheme to WebKit from embedded assets and permitted local
 * files. WebKit calls `serve` for each request; it parses the URI, lets resolve_app_resource
 * decide what the path names, and ends in either `finish` or `refuse`, so that a request gets one
 * answer. The ShellCore given at registration supplies the context and the security policy for the
 * responses.
 */
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>

#include "asset_resolver.hpp"
#include "folvane/logging/logging.hpp"
#include "shell_core.hpp"

namespace folvane::platform {
namespace {

// Sends a 200 response and takes over the caller's reference to `body`, which must not be used
// afterwards. `size` is the body's length in bytes.
void finish(WebKitURISchemeRequest* request, const ShellCore& core, GInputStream* body, gint64 size,
            std::string_view mime) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, size);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The headers replace the response's own, so they carry the type too: with nosniff a
  // stylesheet without it is refused.
  soup_message_headers_append(headers, "Content-Type", std::string(mime).c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              core.context.security.content_security_policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The response takes ownership of `headers` here, which is why they are not freed below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(body);
}

// Ends the request with a not-found error. WebKit copies the error, so it is freed here.
void refuse(WebKitURISchemeRequest* request, const char* uri) {
  logger("folvane_lib::shell")->warn("not served: {}", uri);
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not part of the application", uri);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& core = *static_cast<const ShellCore*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  // g_strcmp0 accepts a null host, so a URI without one is refused like one with a foreign host.
  if (parsed == nullptr || g_strcmp0(g_uri_get_host(parsed), "app") != 0) {
    if (parsed) g_uri_unref(parsed);
    refuse(request, uri);
    return;
  }
  // The parser has already percent-decoded the path. The result holds a pointer to an asset or a
  // path of its own, nothing from `parsed`, so the URI can be released right after.
  const AppResource resource = resolve_app_resource(core.context, g_uri_get_path(parsed));
  g_uri_unref(parsed);

  if (const auto* asset = std::get_if<const FrontendAsset*>(&resource)) {
    // The stream reads the asset's bytes in place and has no function to free them, so the asset
    // must outlive the response.
    GInputStream* body = g_memory_input_stream_new_from_data((*asset)->bytes.data(),
                                                             static_cast<gssize>((*asset)->bytes.size()), nullptr);
    finish(request, core, body, static_cast<gint64>((*asset)->bytes.size()), (*asset)->mime);
    return;
  }
  if (const auto* file = std::get_if<std::filesystem::path>(&resource)) {
    gchar* contents = nullptr;
    gsize size = 0;
    if (g_file_get_contents(file->c_str(), &contents, &size, nullptr)) {
      // The GBytes takes over `contents`, and the stream keeps its own reference to the GBytes;
      // dropping ours leaves the stream as the owner.
      GBytes* bytes = g_bytes_new_take(contents, size);
      GInputStream* body = g_memory_input_stream_new_from_bytes(bytes);
      g_bytes_unref(bytes);
      finish(request, core, body, static_cast<gint64>(size), mime_for(*file));
      return;
    }
  }
  // Reached for NotServed and also for a file that resolved but could not be read.
  refuse(request, uri);
}

}  // namespace

// WebKit keeps the address of `core` for later requests and no destroy function is given, so
// `core` must outlive the scheme's use. The const_cast only fits the gpointer parameter; `serve`
// reads it back as const.
void register_app_scheme(WebKitWebContext* web_context, const ShellCore& core) {
  webkit_web_context_register_uri_scheme(web_context, kAppScheme, serve, const_cast<ShellCore*>(&core), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Marks the scheme as a secure origin, like https, so that WebKit does not treat its content as
  // insecure.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
}

}  // namespace folvane::platform
