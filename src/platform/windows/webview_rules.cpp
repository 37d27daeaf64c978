#include "platform/windows/webview_rules.hpp"

#include "url/url.hpp"

namespace platform::windows {
namespace {

// The scheme of an absolute address, lower case, or "" when there is none
// (RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) followed by ":").
std::string scheme_of(std::string_view uri) {
  std::string scheme;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    const char c = uri[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c == ':') return i == 0 ? std::string() : scheme;
    if (!(alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) break;
    scheme.push_back(static_cast<char>(c | 0x20));
  }
  return {};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

std::string local_origin(bool use_https_scheme) {
  return std::string(use_https_scheme ? "https://" : "http://") + std::string(kLocalHost);
}

std::string origin_of_source(std::string_view source) {
  auto parsed = url::Url::parse(source);
  if (!parsed) return "null";
  // A blob: URL's origin would be its inner URL's; the sender of a message
  // from such a document is not one the host can name, so it admits nothing.
  if (parsed->scheme() != "http" && parsed->scheme() != "https") return "null";
  return parsed->origin().serialize();
}

bool is_blocked_navigation(std::string_view uri) { return scheme_of(uri) == "file"; }

std::string absolute_window_url(std::string_view url, std::string_view origin) {
  if (!scheme_of(url).empty()) return std::string(url);
  std::string out(origin);
  if (url.empty() || url.front() != '/') out.push_back('/');
  out.append(url);
  return out;
}

std::optional<std::string> local_path_of(std::string_view uri, std::string_view origin) {
  auto parsed = url::Url::parse(uri);
  if (!parsed || parsed->origin().serialize() != origin) return std::nullopt;
  // The path as the parser normalised it (dot segments resolved), still
  // percent-encoded; the embedded table's keys are plain text.
  std::string path = parsed->pathname();
  if (path.empty()) path = "/";
  return percent_decode(path);
}

std::string served_headers(std::string_view mime_type) {
  return "Content-Type: " + std::string(mime_type);
}

std::string_view web_message_transport() {
  // The engine's object is taken once, before the page's scripts could
  // replace window.chrome; only strings travel in either direction.
  return R"JS((function () {
  var webview = window.chrome && window.chrome.webview;
  var post = webview ? webview.postMessage.bind(webview) : null;
  var listen = webview ? webview.addEventListener.bind(webview) : null;
  return {
    send: function (text) {
      if (!post) throw new Error('the page channel is not available in this frame');
      post(text);
    },
    listen: function (onText) {
      if (!listen) return;
      listen('message', function (event) {
        if (typeof event.data === 'string') onText(event.data);
      });
    }
  };
})())JS";
}

}  // namespace platform::windows
