#include "platform/windows/recovery/crash_recovery_win32.hpp"

#include <utility>

#include "platform/windows/page/page_channel_win32.hpp"
#include "platform/windows/recovery/hang_bar_win32.hpp"
#include "platform/windows/support/text_win32.hpp"
#include "shell/policy/load_failure.hpp"

namespace platform::windows {
namespace {

// The documents the program shows itself (NavigateToString) are reported as
// about:blank or a data: URL; they are no address to load again.
bool is_loadable(const std::string& address) { return shell::is_network_address(address); }

}  // namespace

std::optional<ProcessLoss> classify_process_failure(int kind, int reason) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return ProcessLoss{ProcessLoss::What::page, reason == COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY
                                                      ? shell::EngineEnd::out_of_memory
                                                      : shell::EngineEnd::crashed};
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return ProcessLoss{ProcessLoss::What::engine, shell::EngineEnd::browser_exited};
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      // Raised every few seconds until the renderer responds again; the
      // page is still there, and the user decides (shell/policy/hang_watch.hpp).
      return ProcessLoss{ProcessLoss::What::hung, shell::EngineEnd::unresponsive};
    default:
      // A frame's renderer, the GPU process and the utility processes are
      // started again by the engine.
      return std::nullopt;
  }
}

shell::BackendResult<std::unique_ptr<CrashRecoveryWin32>> CrashRecoveryWin32::attach(ViewContextWin32& context) {
  if (context.crashes == nullptr) return std::unique_ptr<CrashRecoveryWin32>();
  PageChannelWin32* channel = context.channel;
  auto document_ended = [channel] {
    if (channel != nullptr) channel->document_ended();
  };
  // The bar joins after this part and ends before it: it is looked up when
  // it is needed.
  ViewContextWin32* view_context = &context;
  auto show_bar = [view_context](bool show) {
    if (HangBarWin32* bar = view_context->hang_bar) {
      if (show) {
        bar->show();
      } else {
        bar->hide();
      }
    }
    if (view_context->relayout) view_context->relayout();
  };
  std::unique_ptr<CrashRecoveryWin32> self(new CrashRecoveryWin32(context.view, context.crashes, context.poster(),
                                                                    context.restart_engine, std::move(document_ended),
                                                                    std::move(show_bar)));
  CrashRecoveryWin32* raw = self.get();
  HRESULT hr = subscribe(raw->failed_, raw->view_, &ICoreWebView2::add_ProcessFailed,
                         &ICoreWebView2::remove_ProcessFailed,
                         make_handler<ICoreWebView2ProcessFailedEventHandler>(
                             [raw](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                               raw->on_failed(args);
                               return S_OK;
                             }));
  if (SUCCEEDED(hr)) {
    hr = subscribe(raw->starting_, raw->view_, &ICoreWebView2::add_NavigationStarting,
                   &ICoreWebView2::remove_NavigationStarting,
                   make_handler<ICoreWebView2NavigationStartingEventHandler>(
                       [raw](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                         raw->on_starting(args);
                         return S_OK;
                       }));
  }
  if (SUCCEEDED(hr)) {
    hr = subscribe(raw->completed_, raw->view_, &ICoreWebView2::add_NavigationCompleted,
                   &ICoreWebView2::remove_NavigationCompleted,
                   make_handler<ICoreWebView2NavigationCompletedEventHandler>(
                       [raw](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                         raw->on_completed(args);
                         return S_OK;
                       }));
  }
  if (FAILED(hr)) return refused("ProcessFailed and the navigation events", hr);
  context.crash_recovery = raw;
  return self;
}

CrashRecoveryWin32::CrashRecoveryWin32(ComPtr<ICoreWebView2> view, shell::CrashRecovery* policy, PostToMain post,
                                         RestartEngine restart, DocumentEnded document_ended, ShowHangBar show_bar)
    : view_(std::move(view)),
      policy_(policy),
      post_(std::move(post)),
      restart_(std::move(restart)),
      document_ended_(std::move(document_ended)),
      show_bar_(std::move(show_bar)) {}

// (After the browser process exited the removals fail; the engine dropped
// the handlers with the view.)
CrashRecoveryWin32::~CrashRecoveryWin32() { *alive_ = false; }

void CrashRecoveryWin32::on_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
  if (auto args2 = ComPtr<ICoreWebView2ProcessFailedEventArgs>(args).query<ICoreWebView2ProcessFailedEventArgs2>()) {
    args2->get_Reason(&reason);
  }
  const auto loss = classify_process_failure(kind, reason);
  if (!loss) return;
  // Carried out from the message loop, not inside the engine's event: a
  // restart releases the view that is raising it.
  post_([this, alive = alive_, loss = *loss] {
    if (!*alive) return;
    if (loss.what == ProcessLoss::What::hung) {
      apply(hang_.on_unresponsive(shell::HangWatch::Clock::now()));
      return;
    }
    if (loss.what == ProcessLoss::What::page && document_ended_) document_ended_();
    Decision decision = policy_->on_ended(loss.reason, address_, shell::CrashRecovery::Clock::now());
    if (loss.what == ProcessLoss::What::engine) {
      // This object goes with the old view, the handler's copy included.
      const RestartEngine restart = restart_;
      restart(std::move(decision));
      return;
    }
    carry_out(decision);
  });
}

void CrashRecoveryWin32::apply(shell::HangWatch::Bar bar) {
  if (bar != shell::HangWatch::Bar::unchanged && show_bar_) show_bar_(bar == shell::HangWatch::Bar::show);
}

void CrashRecoveryWin32::tick() { apply(hang_.on_tick(shell::HangWatch::Clock::now())); }

void CrashRecoveryWin32::choose(shell::HangWatch::Choice choice) {
  const auto now = shell::HangWatch::Clock::now();
  const bool showing = hang_.showing();
  const auto action = hang_.on_choice(choice, now);
  if (showing && show_bar_) show_bar_(false);
  if (action != shell::HangWatch::Action::end_page) return;
  // The document's calls and listeners go with it, as with a crash.
  if (document_ended_) document_ended_();
  carry_out(policy_->on_ended(shell::EngineEnd::unresponsive, address_, shell::CrashRecovery::Clock::now()));
}

void CrashRecoveryWin32::carry_out(const Decision& decision) {
  switch (decision.action) {
    case Decision::Action::ignore:
      return;
    case Decision::Action::reload:
      // The page's own entry loads again, so the back list stays as it was;
      // a view made after a restart has no entry yet.
      if (address_.empty()) {
        view_->Navigate(widen(decision.address).c_str());
      } else {
        view_->Reload();
      }
      return;
    case Decision::Action::show_message:
      message_address_ = decision.address;
      expect_message_ = SUCCEEDED(view_->NavigateToString(widen(decision.page_html).c_str()));
      return;
  }
}

void CrashRecoveryWin32::on_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  UINT64 id = 0;
  LPWSTR uri = nullptr;
  if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_Uri(&uri))) return;
  std::string address = narrow(take_co_string(uri));
  if (expect_message_ && !is_loadable(address)) {
    expect_message_ = false;
    message_navigation_ = id;
  }
  addresses_[id] = std::move(address);
}

void CrashRecoveryWin32::on_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  BOOL success = FALSE;
  if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_IsSuccess(&success))) return;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  args->get_WebErrorStatus(&status);
  std::string address;
  if (auto it = addresses_.find(id); it != addresses_.end()) {
    address = std::move(it->second);
    addresses_.erase(it);
  }
  if (!(!success && status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED)) apply(hang_.on_committed());
  if (message_navigation_ != 0 && id == message_navigation_) {
    message_navigation_ = 0;
    policy_->on_committed(message_address_);
    return;
  }
  // A cancelled navigation committed nothing; any other one committed its
  // document or the engine's error page under its address.
  if (!success && status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) return;
  policy_->on_committed(address);
  if (is_loadable(address)) address_ = std::move(address);
}

}  // namespace platform::windows
