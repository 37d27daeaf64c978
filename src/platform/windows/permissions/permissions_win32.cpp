#include "platform/windows/permissions/permissions_win32.hpp"

#include <cstdio>
#include <optional>
#include <utility>

#include "platform/windows/permissions/permission_file_win32.hpp"
#include "platform/windows/permissions/permission_prompt_win32.hpp"
#include "platform/windows/page/page_channel_rules.hpp"
#include "platform/windows/support/text_win32.hpp"
#include "shell/diagnostics.hpp"

namespace platform::windows {
namespace {

using shell::PermissionAnswer;
using shell::PermissionKind;
using shell::PermissionVerdict;

std::optional<PermissionKind> kind_of(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE: return PermissionKind::kMicrophone;
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA: return PermissionKind::kCamera;
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION: return PermissionKind::kGeolocation;
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS: return PermissionKind::kNotifications;
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ: return PermissionKind::kClipboardRead;
    default: return std::nullopt;  // the engine's own default stands
  }
}

std::unique_ptr<shell::PermissionFile> answers_file(const std::wstring& data_folder) {
  if (data_folder.empty()) return nullptr;
  return std::make_unique<PermissionFileWin32>(data_folder, shell::kPermissionFileName);
}

std::string origin_of(LPWSTR address) { return origin_of_source(narrow(take_co_string(address))); }

// Every state the program sets is its own answer, kept (when at all) in its
// answers file. The engine would otherwise save it in the profile as the
// default for later requests and stop raising the event for that origin and
// kind, out of reach of the answers file and of "forget", and a dismissed
// prompt would never be asked again. Runtimes before the third version of
// the arguments have no such switch and save nothing.
void settle(ICoreWebView2PermissionRequestedEventArgs* args, COREWEBVIEW2_PERMISSION_STATE state) {
  ComPtr<ICoreWebView2PermissionRequestedEventArgs> request(args);
  if (auto unsaved = request.query<ICoreWebView2PermissionRequestedEventArgs3>()) unsaved->put_SavesInProfile(FALSE);
  args->put_State(state);
}

}  // namespace

PermissionsWin32::PermissionsWin32(shell::BackendHost* host, const std::wstring& data_folder, PostToMain post)
    : host_(host), permissions_(answers_file(data_folder)), post_(std::move(post)) {}

bool PermissionsWin32::admitted(const url::Origin& origin) const {
  return host_ != nullptr && host_->admits_origin(origin.serialize());
}

shell::BackendResult<std::unique_ptr<PermissionsWin32::Watch>> PermissionsWin32::Watch::attach(
    ViewContextWin32& context) {
  if (!context.permissions) return std::unique_ptr<Watch>();
  HWND window = context.window;
  EventSubscription requested;
  std::weak_ptr<PermissionsWin32> weak = context.permissions;
  const HRESULT hr = subscribe(
      requested, context.view, &ICoreWebView2::add_PermissionRequested, &ICoreWebView2::remove_PermissionRequested,
      make_handler<ICoreWebView2PermissionRequestedEventHandler>(
          [weak, window](ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
            if (auto self = weak.lock()) self->on_request(window, sender, args);
            return S_OK;
          }));
  if (FAILED(hr)) return refused("PermissionRequested", hr);
  return std::make_unique<Watch>(std::move(requested));
}

void PermissionsWin32::on_request(HWND window, ICoreWebView2* view, ICoreWebView2PermissionRequestedEventArgs* args) {
  COREWEBVIEW2_PERMISSION_KIND engine_kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  if (FAILED(args->get_PermissionKind(&engine_kind))) return;
  const std::optional<PermissionKind> kind = kind_of(engine_kind);
  // The engine names the asking document (a frame's, when a frame asked);
  // the view's source is the top document.
  LPWSTR asking = nullptr;
  LPWSTR top = nullptr;
  shell::PermissionAsk ask{{}, "null", "null"};
  if (SUCCEEDED(args->get_Uri(&asking))) ask.requesting_origin = origin_of(asking);
  if (SUCCEEDED(view->get_Source(&top))) ask.top_origin = origin_of(top);
  const auto is_admitted = [this](const url::Origin& o) { return admitted(o); };
  if (!kind) {
    // A kind the program has no answers for: the engine's own prompt, for
    // those who may ask at all.
    if (shell::decide_engine_permission(ask.requesting_origin, ask.top_origin, is_admitted) ==
        PermissionVerdict::kRefuse) {
      settle(args, COREWEBVIEW2_PERMISSION_STATE_DENY);
    }
    return;
  }
  ask.kinds = {*kind};

  const PermissionVerdict verdict = permissions_.decide(ask, is_admitted);
  if (verdict == PermissionVerdict::kRefuse) {
    settle(args, COREWEBVIEW2_PERMISSION_STATE_DENY);
    return;
  }
  if (verdict == PermissionVerdict::kGrant) {
    settle(args, COREWEBVIEW2_PERMISSION_STATE_ALLOW);
    return;
  }
  // Asked and not answered yet: the engine's prompt, except where it has none.
  if (*kind != PermissionKind::kNotifications) return;
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral) {
    settle(args, COREWEBVIEW2_PERMISSION_STATE_DENY);
    return;
  }
  // The dialog runs from the message loop, not inside the engine's event.
  ComPtr<ICoreWebView2PermissionRequestedEventArgs> request(args);
  post_([self = shared_from_this(), window, request, deferral, ask] {
    const std::optional<PermissionAnswer> answer =
        ask_permission(window, shell::permission_prompt_text(ask.top_origin, ask.kinds));
    if (answer) {
      if (auto kept = self->permissions_.record(ask, *answer); !kept) {
        shell::warn("the permission answer is kept for this run only (" + kept.error() + ")");
      }
    }
    // Unanswered (the dialog closed, the window gone): refused this time,
    // and asked again next time.
    settle(request.get(), answer == PermissionAnswer::kAllow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                             : COREWEBVIEW2_PERMISSION_STATE_DENY);
    deferral->Complete();
  });
}

}  // namespace platform::windows
