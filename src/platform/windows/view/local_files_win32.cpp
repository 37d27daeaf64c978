#include "platform/windows/view/local_files_win32.hpp"

#include <optional>
#include <utility>

#include "platform/windows/engine/engine_loader_win32.hpp"
#include "platform/windows/page/page_channel_rules.hpp"
#include "platform/windows/support/text_win32.hpp"

namespace platform::windows {
namespace {

// The stream owns its memory. Any failure or short write gives an empty pointer, which callers
// treat as no body. The seek back lets the engine read from the first byte.
ComPtr<IStream> memory_stream(const std::string& bytes) {
  ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()))) return {};
  if (!bytes.empty()) {
    ULONG written = 0;
    if (FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) || written != bytes.size()) {
      return {};
    }
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
  }
  return stream;
}

}  // namespace

shell::BackendResult<std::unique_ptr<LocalFilesWin32>> LocalFilesWin32::attach(ViewContextWin32& context) {
  // Made with new because the constructor is private, so attach is the only way to build one.
  std::unique_ptr<LocalFilesWin32> part(new LocalFilesWin32());
  LocalFilesWin32* self = part.get();
  self->view_ = context.view;
  self->environment_ = context.environment;
  self->local_origin_ = context.local_origin;
  self->host_ = context.host;
  auto& view_ = self->view_;
  HRESULT hr = subscribe(
      self->resource_, view_, &ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested,
      make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
          [self](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            self->on_resource(args);
            return S_OK;
          }));
  if (FAILED(hr)) return refused("WebResourceRequested", hr);
  const std::wstring filter = widen(self->local_origin_ + "/*");
  if (auto view22 = view_.query<ICoreWebView2_22>()) {
    hr = view22->AddWebResourceRequestedFilterWithRequestSourceKinds(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                                                     COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  } else {
    hr = view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }
  // Either filter call failing refuses the whole attach, so a view never runs with the handler but
  // no filter.
  if (FAILED(hr)) {
    return shell::backend_error(shell::BackendError::Kind::kEngineFailed,
                                "adding the local origin's request filter failed (" + describe_hresult(hr) + ")");
  }
  return part;
}

LocalFilesWin32::~LocalFilesWin32() = default;

void LocalFilesWin32::on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return;
  LPWSTR uri = nullptr;
  if (FAILED(request->get_Uri(&uri))) return;
  const auto path = local_path_of(narrow(take_co_string(uri)), local_origin_);
  if (!path) return;  // not ours: left to the engine

  std::optional<shell::ServedAsset> asset;
  // Without a host, every local request is answered with 404.
  if (host_ != nullptr) asset = host_->serve_local_path(*path);
  // Even a 404 needs a body stream, so an empty one is used.
  ComPtr<IStream> body = memory_stream(asset ? asset->bytes : std::string());
  if (!body) return;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const std::wstring headers = widen(served_headers(asset ? asset->mime_type : "text/plain"));
  const HRESULT hr = environment_->CreateWebResourceResponse(body.get(), asset ? 200 : 404, asset ? L"OK" : L"Not Found",
                                                            headers.c_str(), response.put());
  // If no response could be made, none is set, and the request goes on to the engine.
  if (SUCCEEDED(hr) && response) args->put_Response(response.get());
}

}  // namespace platform::windows
