// The WebView2 SDK header, and the IID of every interface this program uses.
#pragma once

#include <windows.h>

#include <objidl.h>

#include <WebView2.h>

#include "platform/windows/support/com_win32.hpp"

namespace platform::windows {

// The header defines each IID_<interface> constant; these tie them to the
// types (no __uuidof under mingw for these interfaces).
#define HM_WEBVIEW2_IID(I)               \
  template <>                            \
  inline const IID& iid_of<I>() {        \
    return IID_##I;                      \
  }
// Each line below specialises iid_of for one WebView2 interface, tying the type to the IID
// constant the SDK header defines for it, so that the COM helpers taking the interface as a
// template argument can look up its IID by type alone. An interface without a line here has no
// specialisation of iid_of. The macro is undefined right after the list, so this list is the only
// place where a new interface can be added.
HM_WEBVIEW2_IID(ICoreWebView2)
HM_WEBVIEW2_IID(ICoreWebView2_4)
HM_WEBVIEW2_IID(ICoreWebView2_22)
HM_WEBVIEW2_IID(ICoreWebView2Controller)
HM_WEBVIEW2_IID(ICoreWebView2Controller2)
HM_WEBVIEW2_IID(ICoreWebView2Controller4)
HM_WEBVIEW2_IID(ICoreWebView2Environment)
HM_WEBVIEW2_IID(ICoreWebView2Environment10)
HM_WEBVIEW2_IID(ICoreWebView2ControllerOptions)
HM_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions)
HM_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions6)
HM_WEBVIEW2_IID(ICoreWebView2Settings)
HM_WEBVIEW2_IID(ICoreWebView2Settings3)
HM_WEBVIEW2_IID(ICoreWebView2ContainsFullScreenElementChangedEventHandler)
HM_WEBVIEW2_IID(ICoreWebView2PermissionRequestedEventHandler)
HM_WEBVIEW2_IID(ICoreWebView2PermissionRequestedEventArgs)
HM_WEBVIEW2_IID(ICoreWebView2WindowCloseRequestedEventHandler)
HM_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventArgs)
HM_WEBVIEW2_IID(ICoreWebView2Frame)
HM_WEBVIEW2_IID(ICoreWebView2Frame2)
HM_WEBVIEW2_IID(ICoreWebView2Frame7)
HM_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)
HM_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
HM_WEBVIEW2_IID(ICoreWebView2WebMessageReceivedEventHandler)
HM_WEBVIEW2_IID(ICoreWebView2FrameWebMessageReceivedEventHandler)
HM_WEBVIEW2_IID(ICoreWebView2FrameCreatedEventHandler)
HM_WEBVIEW2_IID(ICoreWebView2FrameChildFrameCreatedEventHandler)
HM_WEBVIEW2_IID(ICoreWebView2FrameDestroyedEventHandler)
HM_WEBVIEW2_IID(ICoreWebView2FrameContentLoadingEventHandler)
HM_WEBVIEW2_IID(ICoreWebView2ContentLoadingEventHandler)
HM_WEBVIEW2_IID(ICoreWebView2NavigationStartingEventHandler)
HM_WEBVIEW2_IID(ICoreWebView2NavigationCompletedEventHandler)
HM_WEBVIEW2_IID(ICoreWebView2NavigationCompletedEventArgs)
HM_WEBVIEW2_IID(ICoreWebView2NavigationCompletedEventArgs2)
HM_WEBVIEW2_IID(ICoreWebView2NavigationStartingEventArgs)
HM_WEBVIEW2_IID(ICoreWebView2NavigationStartingEventArgs3)
HM_WEBVIEW2_IID(ICoreWebView2ProcessFailedEventHandler)
HM_WEBVIEW2_IID(ICoreWebView2ProcessFailedEventArgs)
HM_WEBVIEW2_IID(ICoreWebView2ProcessFailedEventArgs2)
HM_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventHandler)
HM_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventHandler)
HM_WEBVIEW2_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler)
HM_WEBVIEW2_IID(ICoreWebView2ExecuteScriptCompletedHandler)
HM_WEBVIEW2_IID(ICoreWebView2NewBrowserVersionAvailableEventHandler)
// Unsaved permission states, the frame that asked for a new window, downloads.
HM_WEBVIEW2_IID(ICoreWebView2PermissionRequestedEventArgs3)
HM_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventArgs3)
HM_WEBVIEW2_IID(ICoreWebView2DownloadStartingEventHandler)
// Mail and phone links followed in place.
HM_WEBVIEW2_IID(ICoreWebView2_18)
HM_WEBVIEW2_IID(ICoreWebView2LaunchingExternalUriSchemeEventHandler)
// A page's notifications, held to a few a second.
HM_WEBVIEW2_IID(ICoreWebView2_24)
HM_WEBVIEW2_IID(ICoreWebView2NotificationReceivedEventHandler)
#undef HM_WEBVIEW2_IID

}  // namespace platform::windows
