/*
 * Builds the argument, header, request, response, deferral and download objects that the engine
 * double hands to WebView2 event handlers. Headers keeps an ordered list of name and value pairs
 * with case-insensitive lookup. RequestHeaders and ResponseHeaders wrap a Headers, and
 * HeaderIterator walks the list it is given. Values are returned through co_string, put and
 * hand_out, and most methods log their interface name through ENGINE_METHOD. Deferral and
 * Deferrable let a handler postpone the engine's continuation: after runs it at once unless a
 * deferral is open, and then Complete posts it.
 */
#include "event_args.hpp"

#include <algorithm>

namespace engine_double {
namespace {

// Compares byte by byte with tolower, so "Content-Type" matches "content-type". The lengths are
// compared first, so std::equal never reads past the shorter string.
bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// A second Complete is logged and refused with ERROR_INVALID_STATE. The first one marks the
// deferral done and posts the stored continuation rather than running it inline.
HRESULT Deferral::Complete() {
  ENGINE_METHOD("ICoreWebView2Deferral::Complete");
  if (done) {
    Line("deferral_completed_twice");
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }
  done = true;
  // If Complete comes before after has stored anything, then is empty. after then sees done and
  // runs the continuation at once.
  if (then) post(std::move(then));
  return S_OK;
}

HRESULT Deferrable::take_deferral(ICoreWebView2Deferral** out) {
  ENGINE_METHOD("GetDeferral");
  // There is only one deferral per argument object; repeated GetDeferral calls hand out the same
  // Deferral.
  if (deferral_ == nullptr) deferral_ = new Deferral;
  return hand_out(deferral_, out);
}

// Runs the continuation now when no deferral was taken or it is already complete; otherwise stores
// it for Complete. Only one continuation is kept, so a second call while open replaces the first.
void Deferrable::after(std::function<void()> then) {
  if (deferral_ != nullptr && !deferral_->done) {
    deferral_->then = std::move(then);
  } else {
    then();
  }
}

// Replaces every header of that name, in any case, with a single entry at the end of the list. [A,
// B] with A set gives [B, A].
void Headers::set(const std::string& name, const std::string& value) {
  remove(name);
  add(name, value);
}

// Erase-remove drops every case-insensitive match, not just the first.
void Headers::remove(const std::string& name) {
  list_.erase(std::remove_if(list_.begin(), list_.end(), [&](auto& h) { return same_name(h.first, name); }),
              list_.end());
}

// Returns the first match in list order. The pointer points into list_, so a later add or remove
// can invalidate it.
const std::string* Headers::find(const std::string& name) const {
  for (auto& h : list_)
    if (same_name(h.first, name)) return &h.second;
  return nullptr;
}

// Keys follow list order, so repeated names appear as repeated keys, and an empty list gives {}.
// The comma test is size greater than 1 because out already holds the opening brace.
std::string Headers::json() const {
  std::string out = "{";
  for (auto& h : list_) {
    if (out.size() > 1) out += ",";
    out += json_quote(h.first) + ":" + json_quote(h.second);
  }
  return out + "}";
}

// Splits on newlines and drops a trailing carriage return, then splits at the first colon. Only
// the value loses its leading spaces; the name is kept exactly. Lines without a colon are logged,
// and empty lines are skipped. "X-A:  1\r\nBad\r\n" gives the single header ("X-A", "1") and logs
// "Bad". A final newline ends the loop because at then reaches the text's size.
Headers Headers::parse(const std::string& text) {
  Headers headers;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      size_t v = line.find_first_not_of(' ', colon + 1);
      // A value that is empty or all spaces becomes an empty string.
      headers.add(line.substr(0, colon), v == std::string::npos ? "" : line.substr(v));
    } else if (!line.empty()) {
      Line("malformed_header").str("line", line);
    }
    at = end + 1;
  }
  return headers;
}

HRESULT HeaderIterator::GetCurrentHeader(LPWSTR* name, LPWSTR* value) {
  ENGINE_METHOD("ICoreWebView2HttpHeadersCollectionIterator::GetCurrentHeader");
  // Past the end this fails with ERROR_INVALID_INDEX. If copying the name fails, the value is not
  // written.
  if (at_ >= list_.size()) return HRESULT_FROM_WIN32(ERROR_INVALID_INDEX);
  HRESULT hr = co_string(widen(list_[at_].first), name);
  return FAILED(hr) ? hr : co_string(widen(list_[at_].second), value);
}
HRESULT HeaderIterator::get_HasCurrentHeader(BOOL* has) { return put<BOOL>(has, at_ < list_.size()); }
HRESULT HeaderIterator::MoveNext(BOOL* has) {
  // at_ never passes size, so MoveNext at the end keeps returning FALSE.
  if (at_ < list_.size()) ++at_;
  return put<BOOL>(has, at_ < list_.size());
}

HRESULT RequestHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
  ENGINE_METHOD("ICoreWebView2HttpRequestHeaders::GetHeader");
  // Names are narrowed before lookup, and the first case-insensitive match wins.
  const std::string* v = headers.find(narrow(name));
  if (v == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  return co_string(widen(*v), value);
}
HRESULT RequestHeaders::Contains(LPCWSTR name, BOOL* value) { return put<BOOL>(value, headers.find(narrow(name)) != nullptr); }
HRESULT RequestHeaders::SetHeader(LPCWSTR name, LPCWSTR value) {
  ENGINE_METHOD("ICoreWebView2HttpRequestHeaders::SetHeader");
  // Replaces every same-named header, whereas ResponseHeaders::AppendHeader keeps existing ones.
  headers.set(narrow(name), narrow(value));
  return S_OK;
}
HRESULT RequestHeaders::RemoveHeader(LPCWSTR name) {
  ENGINE_METHOD("ICoreWebView2HttpRequestHeaders::RemoveHeader");
  headers.remove(narrow(name));
  return S_OK;
}
HRESULT RequestHeaders::GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) {
  ENGINE_METHOD("ICoreWebView2HttpRequestHeaders::GetIterator");
  return hand_out(new HeaderIterator(headers.list()), out);
}

HRESULT ResponseHeaders::AppendHeader(LPCWSTR name, LPCWSTR value) {
  ENGINE_METHOD("ICoreWebView2HttpResponseHeaders::AppendHeader");
  // Existing headers of the same name stay, so a response can carry repeated names.
  headers.add(narrow(name), narrow(value));
  return S_OK;
}
HRESULT ResponseHeaders::Contains(LPCWSTR name, BOOL* value) {
  return put<BOOL>(value, headers.find(narrow(name)) != nullptr);
}
HRESULT ResponseHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
  ENGINE_METHOD("ICoreWebView2HttpResponseHeaders::GetHeader");
  const std::string* v = headers.find(narrow(name));
  if (v == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  return co_string(widen(*v), value);
}
HRESULT ResponseHeaders::GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) {
  ENGINE_METHOD("ICoreWebView2HttpResponseHeaders::GetIterator");
  return hand_out(new HeaderIterator(headers.list()), out);
}

Request::Request(std::string uri, std::string method)
    : Com("web_resource_request"), uri(std::move(uri)), method(std::move(method)), headers(new RequestHeaders) {}
HRESULT Request::get_Uri(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2WebResourceRequest::get_Uri");
  return co_string(widen(uri), out);
}
HRESULT Request::put_Uri(LPCWSTR value) {
  ENGINE_METHOD("ICoreWebView2WebResourceRequest::put_Uri");
  // The old and new URI are logged before the old one is replaced.
  Line("request_uri_changed").str("from", uri).str("to", value);
  uri = narrow(value);
  return S_OK;
}
HRESULT Request::get_Method(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2WebResourceRequest::get_Method");
  return co_string(widen(method), out);
}
HRESULT Request::put_Method(LPCWSTR value) {
  ENGINE_METHOD("ICoreWebView2WebResourceRequest::put_Method");
  method = narrow(value);
  return S_OK;
}
// Requests never carry a body; the content is always null.
HRESULT Request::get_Content(IStream** content) { return put<IStream*>(content, nullptr); }
HRESULT Request::get_Headers(ICoreWebView2HttpRequestHeaders** out) {
  ENGINE_METHOD("ICoreWebView2WebResourceRequest::get_Headers");
  return hand_out(headers, out);
}

Response::Response(IStream* stream, int status, std::string reason, Headers parsed)
    : Com("web_resource_response"), content(stream), status(status), reason(std::move(reason)),
      headers(new ResponseHeaders) {
  headers->headers = std::move(parsed);
}
// A null out is E_POINTER. With no content the call gives null and still succeeds.
HRESULT Response::get_Content(IStream** out) {
  ENGINE_METHOD("ICoreWebView2WebResourceResponse::get_Content");
  if (out == nullptr) return E_POINTER;
  *out = content.get();
  if (*out) (*out)->AddRef();
  return S_OK;
}
HRESULT Response::put_Content(IStream* stream) {
  ENGINE_METHOD("ICoreWebView2WebResourceResponse::put_Content");
  // Replaces the body stream; a null stream leaves the response without a body.
  content = Held<IStream>(stream);
  return S_OK;
}
HRESULT Response::get_Headers(ICoreWebView2HttpResponseHeaders** out) {
  ENGINE_METHOD("ICoreWebView2WebResourceResponse::get_Headers");
  return hand_out(headers, out);
}
HRESULT Response::get_StatusCode(int* out) { return put(out, status); }
HRESULT Response::put_StatusCode(int value) {
  ENGINE_METHOD("ICoreWebView2WebResourceResponse::put_StatusCode");
  status = value;
  return S_OK;
}
HRESULT Response::get_ReasonPhrase(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2WebResourceResponse::get_ReasonPhrase");
  return co_string(widen(reason), out);
}
HRESULT Response::put_ReasonPhrase(LPCWSTR value) {
  ENGINE_METHOD("ICoreWebView2WebResourceResponse::put_ReasonPhrase");
  reason = narrow(value);
  return S_OK;
}
// Reads the stream in 64 KiB chunks until a read fails or returns 0 bytes, keeping the bytes from
// the last read too. The stream is then released, so a second call returns an empty body. 100000
// bytes are read as 65536, then 34464, then 0.
std::string Response::take_body() {
  std::string body;
  if (!content) return body;
  char buffer[65536];
  for (;;) {
    ULONG got = 0;
    HRESULT hr = content.get()->Read(buffer, sizeof buffer, &got);
    body.append(buffer, got);
    if (FAILED(hr) || got == 0) break;
  }
  content.reset();
  return body;
}

HRESULT ResourceRequestedArgs::get_Request(ICoreWebView2WebResourceRequest** out) {
  ENGINE_METHOD("ICoreWebView2WebResourceRequestedEventArgs::get_Request");
  return hand_out(request, out);
}
HRESULT ResourceRequestedArgs::get_Response(ICoreWebView2WebResourceResponse** out) {
  ENGINE_METHOD("ICoreWebView2WebResourceRequestedEventArgs::get_Response");
  if (out == nullptr) return E_POINTER;
  // With no response set, the call gives null and still succeeds.
  if (response == nullptr) {
    *out = nullptr;
    return S_OK;
  }
  return hand_out(response, out);
}
HRESULT ResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* value) {
  ENGINE_METHOD("ICoreWebView2WebResourceRequestedEventArgs::put_Response");
  // Only the environment's own responses can be served (a foreign object
  // could not be read by the engine either).
  Response* own = nullptr;
  if (value != nullptr) {
    own = dynamic_cast<Response*>(static_cast<Stub_ICoreWebView2WebResourceResponse*>(value));
    if (own == nullptr) {
      Line("foreign_response");
      return E_INVALIDARG;
    }
  }
  // A null value clears any response set before; a Response replaces it.
  response = own;
  return S_OK;
}
HRESULT ResourceRequestedArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) { return put(out, context); }
HRESULT ResourceRequestedArgs::get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* out) {
  return put(out, kind);
}

HRESULT NavigationStartingArgs::get_Uri(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2NavigationStartingEventArgs::get_Uri");
  return co_string(widen(uri), out);
}
HRESULT NavigationStartingArgs::get_IsUserInitiated(BOOL* out) { return put<BOOL>(out, user); }
// Redirects are never reported.
HRESULT NavigationStartingArgs::get_IsRedirected(BOOL* out) { return put<BOOL>(out, FALSE); }
HRESULT NavigationStartingArgs::get_RequestHeaders(ICoreWebView2HttpRequestHeaders** out) {
  ENGINE_METHOD("ICoreWebView2NavigationStartingEventArgs::get_RequestHeaders");
  return hand_out(headers, out);
}
HRESULT NavigationStartingArgs::get_Cancel(BOOL* out) { return put<BOOL>(out, cancel); }
HRESULT NavigationStartingArgs::put_Cancel(BOOL value) {
  ENGINE_METHOD("ICoreWebView2NavigationStartingEventArgs::put_Cancel");
  // Any nonzero BOOL counts as cancelled.
  cancel = value != FALSE;
  return S_OK;
}
HRESULT NavigationStartingArgs::get_NavigationId(UINT64* out) { return put(out, id); }
HRESULT NavigationStartingArgs::get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* out) {
  return put(out, kind);
}

HRESULT NavigationCompletedArgs::get_IsSuccess(BOOL* out) { return put<BOOL>(out, success); }
HRESULT NavigationCompletedArgs::get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) {
  // The status is stored as a plain number and cast to the enum on the way out.
  return put(out, static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status));
}
HRESULT NavigationCompletedArgs::get_NavigationId(UINT64* out) { return put(out, id); }
HRESULT NavigationCompletedArgs::get_HttpStatusCode(int* out) { return put(out, http); }

// Every source change is reported as a new document.
HRESULT SourceChangedArgs::get_IsNewDocument(BOOL* out) { return put<BOOL>(out, TRUE); }
HRESULT ContentLoadingArgs::get_IsErrorPage(BOOL* out) { return put<BOOL>(out, error_page); }
HRESULT ContentLoadingArgs::get_NavigationId(UINT64* out) { return put(out, id); }
HRESULT DomContentLoadedArgs::get_NavigationId(UINT64* out) { return put(out, id); }

HRESULT WebMessageArgs::get_Source(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2WebMessageReceivedEventArgs::get_Source");
  return co_string(widen(source), out);
}
HRESULT WebMessageArgs::get_WebMessageAsJson(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson");
  return co_string(widen(json), out);
}
HRESULT WebMessageArgs::TryGetWebMessageAsString(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString");
  if (out == nullptr) return E_POINTER;
  // Only a message that was a string can be read as one. Any other message gives null and
  // E_INVALIDARG.
  if (!is_string) {
    *out = nullptr;
    return E_INVALIDARG;
  }
  return co_string(widen(text), out);
}

HRESULT NewWindowArgs::get_Uri(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2NewWindowRequestedEventArgs::get_Uri");
  return co_string(widen(uri), out);
}
HRESULT NewWindowArgs::put_NewWindow(ICoreWebView2* window) {
  ENGINE_METHOD("ICoreWebView2NewWindowRequestedEventArgs::put_NewWindow");
  // An optional check_window hook can refuse the window. A refusal returns its error and leaves
  // opened as it was; otherwise the window is held, and null clears it.
  if (check_window) {
    if (const HRESULT refused = check_window(window); FAILED(refused)) return refused;
  }
  opened = Held<ICoreWebView2>(window);
  return S_OK;
}
HRESULT NewWindowArgs::get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** out) {
  ENGINE_METHOD("ICoreWebView2NewWindowRequestedEventArgs3::get_OriginalSourceFrameInfo");
  // A new FrameInfo is built on each call from the stored name and source.
  return hand_out(new FrameInfo(frame_name, frame_source), out);
}
HRESULT FrameInfo::get_Name(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2FrameInfo::get_Name");
  return co_string(widen(name), out);
}
HRESULT FrameInfo::get_Source(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2FrameInfo::get_Source");
  return co_string(widen(source), out);
}
// Hands back the held window with an added reference, or null if none was set.
HRESULT NewWindowArgs::get_NewWindow(ICoreWebView2** out) {
  if (out == nullptr) return E_POINTER;
  *out = opened.get();
  if (*out != nullptr) (*out)->AddRef();
  return S_OK;
}
HRESULT NewWindowArgs::put_Handled(BOOL value) {
  ENGINE_METHOD("ICoreWebView2NewWindowRequestedEventArgs::put_Handled");
  handled = value != FALSE;
  return S_OK;
}
HRESULT NewWindowArgs::get_Handled(BOOL* out) { return put<BOOL>(out, handled); }
HRESULT NewWindowArgs::get_IsUserInitiated(BOOL* out) { return put<BOOL>(out, user); }
// The window name is always empty.
HRESULT NewWindowArgs::get_Name(LPWSTR* out) { return co_string(L"", out); }

HRESULT DownloadOperation::get_Uri(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2DownloadOperation::get_Uri");
  return co_string(widen(uri), out);
}
HRESULT DownloadOperation::get_ResultFilePath(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2DownloadOperation::get_ResultFilePath");
  return co_string(widen(path), out);
}
HRESULT DownloadOperation::get_State(COREWEBVIEW2_DOWNLOAD_STATE* out) {
  // The state is interrupted only after Cancel and in progress otherwise; completed is never
  // reported.
  return put(out, cancelled ? COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED : COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS);
}
HRESULT DownloadOperation::Cancel() {
  ENGINE_METHOD("ICoreWebView2DownloadOperation::Cancel");
  // Cancel only sets the flag and logs; every repeated call logs again.
  cancelled = true;
  Line("download_cancelled_by_operation").str("uri", uri);
  return S_OK;
}

HRESULT DownloadStartingArgs::get_DownloadOperation(ICoreWebView2DownloadOperation** out) {
  ENGINE_METHOD("ICoreWebView2DownloadStartingEventArgs::get_DownloadOperation");
  // Every call hands out the same operation object.
  return hand_out(operation, out);
}
HRESULT DownloadStartingArgs::get_Cancel(BOOL* out) { return put<BOOL>(out, cancel); }
HRESULT DownloadStartingArgs::put_Cancel(BOOL value) {
  ENGINE_METHOD("ICoreWebView2DownloadStartingEventArgs::put_Cancel");
  cancel = value != FALSE;
  return S_OK;
}
HRESULT DownloadStartingArgs::get_ResultFilePath(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2DownloadStartingEventArgs::get_ResultFilePath");
  return co_string(widen(path), out);
}
HRESULT DownloadStartingArgs::put_ResultFilePath(LPCWSTR value) {
  ENGINE_METHOD("ICoreWebView2DownloadStartingEventArgs::put_ResultFilePath");
  // The path is stored narrowed and read back widened by both ResultFilePath getters.
  path = narrow(value);
  return S_OK;
}
HRESULT DownloadStartingArgs::get_Handled(BOOL* out) { return put<BOOL>(out, handled); }
HRESULT DownloadStartingArgs::put_Handled(BOOL value) {
  ENGINE_METHOD("ICoreWebView2DownloadStartingEventArgs::put_Handled");
  handled = value != FALSE;
  return S_OK;
}

}  // namespace engine_double
