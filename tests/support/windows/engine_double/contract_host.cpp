// A tiny WebView2 host of the tests' own, written only against the SDK
// header, that drives the engine double through its contract so the double
// itself is tested apart from the program:
//
//   contract_host DLL [--null-version | --leak]
//
// It loads DLL, creates the environment (options answering a version, or
// null with --null-version), a window and a controller, serves
// http://harumona.localhost/ from memory, answers each web message by posting
// "echo:<message>" to the frame that sent it, cancels file: navigations and
// new windows, shows a page of its own (NavigateToString) for a failed
// navigation whose "retry" message navigates back, and on the window's close
// releases everything (all but the view with --leak). It prints what it
// observed of the contract on stdout, one "name value" line each.
#include <shlwapi.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>

#include "webview2_double.hpp"

namespace {

// Counts the nesting of Calling scopes; g_reentered latches once any handler runs while the count
// is above zero and is printed at the end as "reentrant_delivery".
int g_inside_call = 0;  // > 0 while the host is inside a call into the engine
bool g_reentered = false;

// Flushed at once, so each line reaches the reader as soon as it is said, even if the host dies
// later.
void say(const char* name, const std::string& value) {
  std::printf("%s %s\n", name, value.c_str());
  std::fflush(stdout);
}

// Always eight hex digits, for example S_OK gives "0x00000000".
std::string hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(hr));
  return buf;
}

// The first call measures the UTF-8 length including the terminator, and the string is sized one
// less. A failed measure (0) gives an empty string.
std::string narrow(const wchar_t* w) {
  if (w == nullptr) return "(null)";
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

// Every handler: notes a delivery inside one of the host's own calls.
template <class I, class... A>
class Callback : public I {
 public:
  // iid_ keeps a reference to the IID passed in; every caller here passes one of the SDK's IID
  // constants.
  Callback(const IID& iid, std::function<HRESULT(A...)> f) : iid_(iid), f_(std::move(f)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at 1, the reference handed to whoever called callback(). The destructor is
  // private, so only Release can delete the object.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // Every delivery passes through here, which is where reentry into a host's call is noticed.
  HRESULT STDMETHODCALLTYPE Invoke(A... a) override {
    if (g_inside_call > 0) g_reentered = true;
    return f_(a...);
  }

 private:
  virtual ~Callback() = default;
  const IID& iid_;
  std::function<HRESULT(A...)> f_;
  ULONG refs_ = 1;
};

// type_identity_t keeps A... from being deduced from the lambda, so the argument types are always
// given explicitly and the lambda converts to the std::function.
template <class I, class... A>
I* callback(const IID& iid, std::type_identity_t<std::function<HRESULT(A...)>> f) {
  return new Callback<I, A...>(iid, std::move(f));
}

// Marks a call into the engine.
struct Calling {
  // Wraps each call into the engine: constructed before the call, destroyed when the scope ends.
  Calling() { ++g_inside_call; }
  ~Calling() { --g_inside_call; }
};

class Options : public ICoreWebView2EnvironmentOptions {
 public:
  explicit Options(bool null_version) : null_version_(null_version) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // Options lives on wmain's stack, so the count is kept but the object is never deleted.
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the stack
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override { *v = nullptr; return S_OK; }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { *v = nullptr; return S_OK; }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
  // With --null-version the engine is given a null version; otherwise it gets a CoTaskMemAlloc
  // copy of a fixed version string, which the caller frees.
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override {
    if (null_version_) {
      *v = nullptr;
      return S_OK;
    }
    static const wchar_t kVersion[] = L"120.0.2210.91";
    *v = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kVersion));
    // sizeof kVersion counts the terminator, so the copy ends in L'\0'.
    std::memcpy(*v, kVersion, sizeof kVersion);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override { *v = FALSE; return S_OK; }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

 private:
  bool null_version_;
  ULONG refs_ = 1;
};

using CreateFn = HRESULT(STDAPICALLTYPE*)(bool, int, PCWSTR, IUnknown*,
                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Set from the completion callbacks; g_view stays null until the controller has been created.
ICoreWebView2Environment* g_env = nullptr;
ICoreWebView2Controller* g_controller = nullptr;
ICoreWebView2_4* g_view = nullptr;
bool g_leak = false;
// Only the first host-name failure gets the host's page, so a retry that fails again does not
// loop.
bool g_retried = false;
// The failed URI that "retry" navigates back to; it stays empty until a failure has been seen.
std::wstring g_failed;
HWND g_window = nullptr;

// The root URI gets 200 with a small HTML page; any other URI that passes the filter gets 404 in
// plain text. If the response cannot be created, the request is left without a response, and S_OK
// is returned either way.
HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ICoreWebView2WebResourceRequest* request = nullptr;
  args->get_Request(&request);
  LPWSTR uri = nullptr;
  request->get_Uri(&uri);
  std::string u = narrow(uri);
  CoTaskMemFree(uri);
  request->Release();
  const bool root = u == "http://harumona.localhost/";
  const char* body = root ? "<!doctype html><title>start</title>" : "not found";
  IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(body), static_cast<UINT>(std::strlen(body)));
  ICoreWebView2WebResourceResponse* response = nullptr;
  HRESULT hr = g_env->CreateWebResourceResponse(stream, root ? 200 : 404, root ? L"OK" : L"Not Found",
                                                root ? L"Content-Type: text/html; charset=utf-8"
                                                     : L"Content-Type: text/plain",
                                                &response);
  stream->Release();
  if (SUCCEEDED(hr)) {
    args->put_Response(response);
    response->Release();
  }
  return S_OK;
}

// Handlers are registered before the first Navigate at the end, so the first load is seen by every
// one of them.
void on_view_ready() {
  ICoreWebView2Settings* settings = nullptr;
  g_view->get_Settings(&settings);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->Release();

  // The contract: the engine's objects belong to this thread.
  HRESULT from_thread = S_OK;
  // The result of a call from a foreign thread is printed as it came back; the thread is joined
  // before the result is read, so the by-reference capture stays valid.
  std::thread([&] { from_thread = g_view->Navigate(L"about:blank"); }).join();
  say("navigate_from_other_thread", hex(from_thread));

  // One token is reused for every registration, since no handler is ever removed.
  EventRegistrationToken token;
  g_view->AddWebResourceRequestedFilter(L"http://harumona.localhost/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  g_view->add_WebResourceRequested(
      callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) { return serve(a); }),
      &token);
  g_view->add_WebMessageReceived(
      callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* a) {
            LPWSTR text = nullptr;
            if (SUCCEEDED(a->TryGetWebMessageAsString(&text))) {
              std::wstring reply = L"echo:" + std::wstring(text);
              // The post is made inside a Calling scope, so a delivery that happens during
              // PostWebMessageAsString counts as reentry.
              Calling c;
              sender->PostWebMessageAsString(reply.c_str());
              // "retry", sent from the host's own page, goes back to the URI that failed.
              if (std::wstring(text) == L"retry") sender->Navigate(g_failed.c_str());
            }
            CoTaskMemFree(text);
            return S_OK;
          }),
      &token);
  // Each new frame gets its own message handler, which replies to the frame that sent the message
  // through ICoreWebView2Frame2.
  g_view->add_FrameCreated(callback<ICoreWebView2FrameCreatedEventHandler, ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs*>(
                               IID_ICoreWebView2FrameCreatedEventHandler,
                               [](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* a) {
                                 ICoreWebView2Frame* frame = nullptr;
                                 a->get_Frame(&frame);
                                 ICoreWebView2Frame2* frame2 = nullptr;
                                 frame->QueryInterface(IID_ICoreWebView2Frame2, reinterpret_cast<void**>(&frame2));
                                 frame->Release();
                                 EventRegistrationToken t;
                                 frame2->add_WebMessageReceived(
                                     callback<ICoreWebView2FrameWebMessageReceivedEventHandler, ICoreWebView2Frame*,
                                              ICoreWebView2WebMessageReceivedEventArgs*>(
                                         IID_ICoreWebView2FrameWebMessageReceivedEventHandler,
                                         [](ICoreWebView2Frame* sender, ICoreWebView2WebMessageReceivedEventArgs* m) {
                                           LPWSTR text = nullptr;
                                           if (SUCCEEDED(m->TryGetWebMessageAsString(&text))) {
                                             std::wstring reply = L"echo:" + std::wstring(text);
                                             ICoreWebView2Frame2* f2 = nullptr;
                                             sender->QueryInterface(IID_ICoreWebView2Frame2, reinterpret_cast<void**>(&f2));
                                             Calling c;
                                             f2->PostWebMessageAsString(reply.c_str());
                                             f2->Release();
                                           }
                                           CoTaskMemFree(text);
                                           return S_OK;
                                         }),
                                     &t);
                                 frame2->Release();
                                 return S_OK;
                               }),
                           &token);
  g_view->add_NavigationStarting(
      callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
            LPWSTR uri = nullptr;
            a->get_Uri(&uri);
            // Any navigation whose URI starts with "file:" is cancelled before it starts.
            if (std::wcsncmp(uri, L"file:", 5) == 0) a->put_Cancel(TRUE);
            CoTaskMemFree(uri);
            return S_OK;
          }),
      &token);
  g_view->add_NavigationCompleted(
      callback<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>(
          IID_ICoreWebView2NavigationCompletedEventHandler,
          [](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* a) {
            BOOL ok = FALSE;
            COREWEBVIEW2_WEB_ERROR_STATUS status{};
            a->get_IsSuccess(&ok);
            a->get_WebErrorStatus(&status);
            // Printed as "<success> <status>", for example "0 <status>" for a failure.
            say("navigation_completed", std::to_string(ok) + " " + std::to_string(status));
            if (!ok && status == COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED && !g_retried) {
              // A page of the host's own in place of the failed one; its
              // "retry" message navigates back.
              g_retried = true;
              LPWSTR uri = nullptr;
              sender->get_Source(&uri);
              g_failed = uri;
              CoTaskMemFree(uri);
              Calling c;
              sender->NavigateToString(L"<p>unreachable</p>");
            }
            return S_OK;
          }),
      &token);
  // Handled without a NewWindow, so no window of the host's and no popup of the engine's opens.
  g_view->add_NewWindowRequested(
      callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) { return a->put_Handled(TRUE); }),
      &token);
  // The camera allowed as the engine saves it by default; the microphone
  // allowed for this request only.
  g_view->add_PermissionRequested(
      callback<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*>(
          IID_ICoreWebView2PermissionRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* a) {
            // Every kind is allowed. Only the microphone has SavesInProfile turned off, so only
            // the microphone is asked again on a later request; if Args3 is not available it keeps
            // the default and is saved like the rest.
            COREWEBVIEW2_PERMISSION_KIND kind{};
            a->get_PermissionKind(&kind);
            if (kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE) {
              ICoreWebView2PermissionRequestedEventArgs3* a3 = nullptr;
              if (SUCCEEDED(a->QueryInterface(IID_ICoreWebView2PermissionRequestedEventArgs3,
                                              reinterpret_cast<void**>(&a3)))) {
                a3->put_SavesInProfile(FALSE);
                a3->Release();
              }
            }
            say("permission_asked", std::to_string(static_cast<int>(kind)));
            return a->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
          }),
      &token);
  // A deferred download decision, completed later from a posted task.
  g_view->add_DownloadStarting(
      callback<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*>(
          IID_ICoreWebView2DownloadStartingEventHandler,
          [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* a) {
            // The deferral pointer itself is the timer's ID, and WM_TIMER hands it back as wParam
            // 50 ms later.
            ICoreWebView2Deferral* deferral = nullptr;
            a->GetDeferral(&deferral);
            SetTimer(g_window, reinterpret_cast<UINT_PTR>(deferral), 50, nullptr);
            return S_OK;
          }),
      &token);
  g_view->AddScriptToExecuteOnDocumentCreated(
      L"window.chrome.webview.postMessage('x')",
      callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
          IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [](HRESULT hr, LPCWSTR id) {
            // Prints the result and the script's ID, "(null)" when no ID came back.
            say("script_added", hex(hr) + " " + narrow(id));
            return S_OK;
          }));
  RECT bounds{0, 0, 1280, 800};
  g_controller->put_Bounds(bounds);
  // Events delivered inside this Navigate call would mark g_reentered.
  Calling c;
  g_view->Navigate(L"http://harumona.localhost/");
}

LRESULT CALLBACK window_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_TIMER) {
    // The timer is killed first so it fires once; the deferral is then completed and its reference
    // released.
    KillTimer(w, wp);
    auto* deferral = reinterpret_cast<ICoreWebView2Deferral*>(wp);
    deferral->Complete();
    deferral->Release();
    return 0;
  }
  if (m == WM_CLOSE) {
    say("close", "requested");
    // With --leak the view's reference is the one left unreleased; the controller and the
    // environment are released either way.
    g_controller->Close();
    if (!g_leak) g_view->Release();
    g_controller->Release();
    g_env->Release();
    DestroyWindow(w);
    return 0;
  }
  if (m == WM_DESTROY) {
    // Ends the message loop in wmain.
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: contract_host DLL [--null-version | --leak]\n");
    return 2;
  }
  // Only argv[2] is read; any value other than the two flags runs the plain mode.
  const std::wstring mode = argc > 2 ? argv[2] : L"";
  g_leak = mode == L"--leak";
  // A single-threaded apartment, the thread the engine's objects belong to.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HMODULE dll = LoadLibraryW(argv[1]);
  // A DLL that does not load, or lacks the export, ends the run with "load failed" and status 1.
  auto create = dll ? reinterpret_cast<CreateFn>(
                          reinterpret_cast<void*>(GetProcAddress(dll, "CreateWebViewEnvironmentWithOptionsInternal")))
                    : nullptr;
  if (create == nullptr) {
    say("load", "failed");
    return 1;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ContractHost";
  RegisterClassW(&wc);
  g_window = CreateWindowExW(0, wc.lpszClassName, L"contract host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1296, 839,
                             nullptr, nullptr, wc.hInstance, nullptr);

  Options options(mode == L"--null-version");
  bool completed = false;
  wchar_t folder[MAX_PATH] = {};
  // If LOCALAPPDATA is not set, the buffer stays empty and the folder becomes "\ContractHost".
  GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
  std::wstring data = std::wstring(folder) + L"\\ContractHost";
  HRESULT hr;
  {
    // completed_inside_call reports whether the environment's completion ran before create
    // returned, that is, inside this Calling scope.
    Calling c;
    hr = create(true, 0, data.c_str(), &options,
                callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
                    IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                    [&](HRESULT result, ICoreWebView2Environment* env) {
                      completed = true;
                      say("environment", hex(result));
                      // A failed environment quits the loop at once; no controller is asked for.
                      if (FAILED(result)) {
                        PostQuitMessage(0);
                        return S_OK;
                      }
                      g_env = env;
                      // The environment is only lent for the callback, so the host takes its own
                      // reference to keep it.
                      env->AddRef();
                      Calling c2;
                      return env->CreateCoreWebView2Controller(
                          g_window,
                          callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                   ICoreWebView2Controller*>(
                              IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                              [](HRESULT r, ICoreWebView2Controller* controller) {
                                say("controller", hex(r));
                                // The controller is kept with its own reference; the view is taken
                                // as ICoreWebView2_4, and the plain reference is released once
                                // g_view holds the queried one.
                                g_controller = controller;
                                controller->AddRef();
                                ICoreWebView2* view = nullptr;
                                controller->get_CoreWebView2(&view);
                                view->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(&g_view));
                                view->Release();
                                on_view_ready();
                                return S_OK;
                              }));
                    }));
  }
  // Printed after create returns, so its order against "environment" shows whether the completion
  // came back synchronously.
  say("create_returned", hex(hr));
  say("completed_inside_call", completed ? "yes" : "no");
  MSG m;
  // Runs until WM_QUIT, which GetMessageW reports as 0, or until it fails with -1.
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  // Printed after the loop ends, once every delivery has been counted.
  say("reentrant_delivery", g_reentered ? "yes" : "no");
  return 0;
}
