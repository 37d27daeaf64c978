/*
 * Answers every request under the private scheme. on_request checks that the address lies under
 * the local origin, decodes its path and asks the host for the asset. It replies either with that
 * asset streamed from memory or with a not-found error.
 */
#include "platform/linux/view/local_files_gtk.hpp"

#include <optional>
#include <string>
#include <utility>

#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/view/schemes_gtk.hpp"
#include "url/url.hpp"

namespace platform::linux_ {
namespace {

// Answers a request for an embedded file from memory.
void finish_with_file(WebKitURISchemeRequest* request, shell::ServedAsset asset) {
  // Taken before the bytes are moved out of the asset.
  const auto size = static_cast<gint64>(asset.bytes.size());
  // The heap string belongs to the GBytes; its free function deletes the string when the last
  // reference to the bytes goes.
  auto* bytes = new std::string(std::move(asset.bytes));
  GBytesHandle data(g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, bytes));
  GObjectHandle<GInputStream> stream(g_memory_input_stream_new_from_bytes(data.get()));
  GObjectHandle<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), asset.mime_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* host = static_cast<shell::BackendHost*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string base = std::string(kLocalOrigin);
  // The address must equal the origin or go on with '/', so the origin followed directly by other
  // characters is refused.
  const bool ours = uri.compare(0, base.size(), base) == 0 && (uri.size() == base.size() || uri[base.size()] == '/');
  std::optional<shell::ServedAsset> asset;
  if (ours && host != nullptr) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A missing path counts as "/"; decoding happens before the host looks the path up.
    asset = host->serve_local_path(url::percent_decode(path != nullptr ? path : "/"));
  }
  if (!asset) {
    // Fixed text: the address is the page's to choose.
    GErrorHandle error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  finish_with_file(request, std::move(*asset));
}

}  // namespace

void serve_local_files(WebKitWebContext* context, shell::BackendHost* host) {
  const std::string app(kAppScheme);
  // The host is passed without a destroy notify, so nothing here frees it.
  webkit_web_context_register_uri_scheme(context, app.c_str(), &on_request, host, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), app.c_str());
}

}  // namespace platform::linux_
