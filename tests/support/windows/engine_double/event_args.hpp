// The event-argument, request, response and deferral objects the double
// hands to the program's handlers.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime.hpp"
#include "webview2_stubs.hpp"

namespace engine_double {

// A deferral: the event's outcome is read when the program completes it.
class Deferral : public Com<Stub_ICoreWebView2Deferral> {
 public:
  // Registers with Com under the kind "deferral", the name leak and over-release lines report.
  Deferral() : Com("deferral") {}
  HRESULT STDMETHODCALLTYPE Complete() override;
  bool done = false;
  std::function<void()> then;
};

// Base for arguments of events that can be deferred: `after` runs the
// continuation now, or when the program completes the deferral it took.
class Deferrable {
 public:
  // Backs the GetDeferral override of all three deferrable args in this header (resource
  // requested, new window, download starting), so they share one deferral behaviour.
  HRESULT take_deferral(ICoreWebView2Deferral** out);
  // become_download relies on this to log cancel, handled and path only once the program's
  // handler, or the deferral it took, has finished, so the values logged are final.
  void after(std::function<void()> then);
  // deferral_ is private, so only take_deferral and after can make this true.
  bool deferred() const { return deferral_ != nullptr; }

 private:
  Deferral* deferral_ = nullptr;
};

// Ordered header list, case-insensitive names.
class Headers {
 public:
  // Appends without looking for the name, so duplicates and order are kept: add("A","1") then
  // add("a","2") leaves two entries.
  void add(const std::string& name, const std::string& value) { list_.push_back({name, value}); }
  void set(const std::string& name, const std::string& value);
  void remove(const std::string& name);
  const std::string* find(const std::string& name) const;
  // A reference into list_; a later add, set or remove can invalidate iterators held over it.
  const std::vector<std::pair<std::string, std::string>>& list() const { return list_; }
  std::string json() const;
  // Parses "Name: value\r\nName: value".
  static Headers parse(const std::string& text);

 private:
  // A vector rather than a map, so repeated names and their insertion order survive.
  std::vector<std::pair<std::string, std::string>> list_;
};

class HeaderIterator : public Com<Stub_ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  // The iterator owns its copy of the list, so changes to the collection after GetIterator do not
  // shift it.
  explicit HeaderIterator(std::vector<std::pair<std::string, std::string>> list)
      : Com("header_iterator"), list_(std::move(list)) {}
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override;
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has) override;

 private:
  std::vector<std::pair<std::string, std::string>> list_;
  // Position in list_, starting at the first header.
  size_t at_ = 0;
};

// Request-side collection: headers can be set and removed as well as read, unlike the response
// side.
class RequestHeaders : public Com<Stub_ICoreWebView2HttpRequestHeaders> {
 public:
  RequestHeaders() : Com("request_headers") {}
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override;
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override;
  // The list these COM methods read and write; the double's own code can use it directly.
  Headers headers;
};

// Response-side collection: headers are only appended, never replaced or removed.
class ResponseHeaders : public Com<Stub_ICoreWebView2HttpResponseHeaders> {
 public:
  ResponseHeaders() : Com("response_headers") {}
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override;
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override;
  Headers headers;
};

class Request : public Com<Stub_ICoreWebView2WebResourceRequest> {
 public:
  Request(std::string uri, std::string method);
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override;
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override;
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override;
  std::string uri;
  std::string method;
  // The request's header collection, held as a plain pointer.
  RequestHeaders* headers;
};

class Response : public Com<Stub_ICoreWebView2WebResourceResponse> {
 public:
  // Headers are taken by value and end up in the response's own collection.
  Response(IStream* content, int status, std::string reason, Headers headers);
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override;
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override;
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override;
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override;
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override;
  // Reads the content from its current position, as the engine would, and
  // lets go of the program's stream.
  std::string take_body();
  // The program's stream until take_body reads it and lets go.
  Held<IStream> content;
  int status;
  std::string reason;
  // The response's header collection, held as a plain pointer.
  ResponseHeaders* headers;
};

// Deferrable lets the double wait for a handler that answers the request later.
class ResourceRequestedArgs : public Com<Stub_ICoreWebView2WebResourceRequestedEventArgs>, public Deferrable {
 public:
  // context and kind are stored as given and only reported back to the program.
  ResourceRequestedArgs(Request* request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind)
      : Com("web_resource_requested_args"), request(request), context(context), kind(kind) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override;
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override;
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return take_deferral(out); }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override;
  HRESULT STDMETHODCALLTYPE get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* out) override;
  // The caller must pass the request; it is what get_Request hands out.
  Request* request;
  Response* response = nullptr;  // one of the double's own, or null
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind;
};

class NavigationStartingArgs : public Com<Stub_ICoreWebView2NavigationStartingEventArgs> {
 public:
  // Each args object makes its own RequestHeaders, so headers a handler sets belong to this
  // navigation only.
  NavigationStartingArgs(std::string uri, bool user, UINT64 id)
      : Com("navigation_starting_args"), uri(std::move(uri)), user(user), id(id), headers(new RequestHeaders) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** out) override;
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override;
  HRESULT STDMETHODCALLTYPE get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* out) override;
  std::string uri;
  bool user;
  UINT64 id;
  RequestHeaders* headers;
  // The navigation goes ahead unless a handler sets this through put_Cancel.
  bool cancel = false;
  // Reported as a new document unless the double changes it.
  COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
};

class NavigationCompletedArgs : public Com<Stub_ICoreWebView2NavigationCompletedEventArgs> {
 public:
  // status carries a COREWEBVIEW2_WEB_ERROR_STATUS value as an int; failures.cpp passes UNKNOWN
  // for the engine's error page and CONNECTION_ABORTED for a navigation that became a download,
  // both with http 0.
  NavigationCompletedArgs(bool success, int status, UINT64 id, int http)
      : Com("navigation_completed_args"), success(success), status(status), id(id), http(http) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override;
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* out) override;
  bool success;
  int status;
  UINT64 id;
  int http;
};

class SourceChangedArgs : public Com<Stub_ICoreWebView2SourceChangedEventArgs> {
 public:
  // Carries no state of its own.
  SourceChangedArgs() : Com("source_changed_args") {}
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* out) override;
};

class ContentLoadingArgs : public Com<Stub_ICoreWebView2ContentLoadingEventArgs> {
 public:
  // id ties this event to the navigation whose NavigationStarting carried the same id.
  ContentLoadingArgs(bool error_page, UINT64 id) : Com("content_loading_args"), error_page(error_page), id(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override;
  bool error_page;
  UINT64 id;
};

class DomContentLoadedArgs : public Com<Stub_ICoreWebView2DOMContentLoadedEventArgs> {
 public:
  explicit DomContentLoadedArgs(UINT64 id) : Com("dom_content_loaded_args"), id(id) {}
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override;
  UINT64 id;
};

class WebMessageArgs : public Com<Stub_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  // The JSON form and the string form are stored separately, with is_string saying whether the
  // message came as a string.
  WebMessageArgs(std::string source, std::string json, bool is_string, std::string text)
      : Com("web_message_args"), source(std::move(source)), json(std::move(json)), is_string(is_string),
        text(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override;
  std::string source, json;
  bool is_string;
  std::string text;
};

class NewWindowArgs : public Com<Stub_ICoreWebView2NewWindowRequestedEventArgs>, public Deferrable {
 public:
  // Only the uri is given; user, handled and the frame fields keep their defaults until the double
  // sets them.
  explicit NewWindowArgs(std::string uri) : Com("new_window_requested_args"), uri(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override;
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** out) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return take_deferral(out); }
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** out) override;
  std::string uri;
  bool user = false;  // IsUserInitiated
  // Stays false unless the program sets it through put_Handled.
  bool handled = false;
  Held<ICoreWebView2> opened;  // the program's NewWindow
  // The frame that asked (OriginalSourceFrameInfo): its name ("" for the
  // top document) and its document's address then.
  std::string frame_name, frame_source;
  // Whether a window the program gives may be taken (the opener's profile).
  std::function<HRESULT(ICoreWebView2*)> check_window;
};

class FrameInfo : public Com<Stub_ICoreWebView2FrameInfo> {
 public:
  // Holds the asking frame's name and address, as NewWindowArgs keeps them in frame_name and
  // frame_source.
  FrameInfo(std::string name, std::string source) : Com("frame_info"), name(std::move(name)), source(std::move(source)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override;
  std::string name, source;
};

class DownloadOperation : public Com<Stub_ICoreWebView2DownloadOperation> {
 public:
  // path is the suggested result file; become_download builds it from USERPROFILE, "Downloads" and
  // the uri's last segment.
  DownloadOperation(std::string uri, std::string path)
      : Com("download_operation"), uri(std::move(uri)), path(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* out) override;
  HRESULT STDMETHODCALLTYPE Cancel() override;
  std::string uri, path;
  // become_download logs a download as cancelled when either this or the args' cancel is set.
  bool cancelled = false;
};

class DownloadStartingArgs : public Com<Stub_ICoreWebView2DownloadStartingEventArgs>, public Deferrable {
 public:
  explicit DownloadStartingArgs(DownloadOperation* operation)
      : Com("download_starting_args"), operation(operation), path(operation->path) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override;
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return take_deferral(out); }
  DownloadOperation* operation;
  std::string path;
  bool cancel = false;
  // become_download logs engine_ui as the opposite of this: the engine's own download UI shows
  // unless a handler claims the download.
  bool handled = false;
};

}  // namespace engine_double
