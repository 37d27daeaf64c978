/*
 * Builds the hang bar's three child controls and the hang clock, and lays the bar out across the
 * top of the parent's client area. Both attach functions return an empty pointer when the view has
 * no crash recovery. HangBarWin32::attach records the bar in the context and sends each button
 * choice to CrashRecoveryWin32::choose. show() places the controls before showing them, hide()
 * hides them, and height() is 0 while hidden. on_command passes Wait or Reload to the callback
 * only while the bar is shown.
 */
#include "platform/windows/recovery/hang_bar_win32.hpp"

#include <utility>

#include "platform/windows/recovery/crash_recovery_win32.hpp"

namespace platform::windows {
namespace {

constexpr int kBarHeight = 40;
constexpr int kButtonWidth = 150;
constexpr int kGap = 6;

// Without WS_VISIBLE the control starts hidden at size zero until place() sizes it; for a child
// window the HMENU argument is its control id, which WM_COMMAND reports.
HWND child(HWND parent, const wchar_t* kind, const wchar_t* text, DWORD style, UINT_PTR id) {
  HWND w = CreateWindowExW(0, kind, text, WS_CHILD | WS_CLIPSIBLINGS | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(id), GetModuleHandleW(nullptr), nullptr);
  // The system's dialog font (with font linking for the Japanese text), not
  // the bitmap font a new control starts with.
  if (w != nullptr) SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  return w;
}

}  // namespace

shell::BackendResult<std::unique_ptr<HangClockWin32>> HangClockWin32::attach(ViewContextWin32& context) {
  // An empty pointer with success means there is nothing to attach, not a failure.
  if (context.crash_recovery == nullptr) return std::unique_ptr<HangClockWin32>();
  return std::unique_ptr<HangClockWin32>(new HangClockWin32(context.window));
}

shell::BackendResult<std::unique_ptr<HangBarWin32>> HangBarWin32::attach(ViewContextWin32& context) {
  CrashRecoveryWin32* recovery = context.crash_recovery;
  if (recovery == nullptr) return std::unique_ptr<HangBarWin32>();
  auto bar = std::make_unique<HangBarWin32>(context.window,
                                            [recovery](shell::HangWatch::Choice choice) { recovery->choose(choice); });
  // The context keeps a plain pointer to the same object the returned unique_ptr owns.
  context.hang_bar = bar.get();
  return bar;
}

HangBarWin32::HangBarWin32(HWND parent, Chosen chosen)
    : parent_(parent),
      chosen_(std::move(chosen)),
      text_(child(parent, L"STATIC",
                  L"ページが応答していません / The page is not responding", SS_LEFT | SS_CENTERIMAGE, 0)),
      wait_(child(parent, L"BUTTON", L"待機 / Wait", BS_PUSHBUTTON, kWaitId)),
      reload_(child(parent, L"BUTTON", L"再読み込み / Reload", BS_PUSHBUTTON, kReloadId)) {}

int HangBarWin32::height() const { return shown_ ? kBarHeight : 0; }

void HangBarWin32::place() {
  RECT client{};
  GetClientRect(parent_, &client);
  const int width = client.right - client.left;
  // Worked example for an 800-pixel client: buttons = 2*150 + 3*6 = 318, so the text runs from x=6
  // with width 482, Wait starts at 488 and Reload at 644. At 318 pixels or less the text gets
  // width 0.
  const int buttons = 2 * kButtonWidth + 3 * kGap;
  SetWindowPos(text_.get(), HWND_TOP, kGap, 0, width > buttons ? width - buttons : 0, kBarHeight, 0);
  SetWindowPos(wait_.get(), HWND_TOP, width - buttons + kGap, kGap, kButtonWidth, kBarHeight - 2 * kGap, 0);
  SetWindowPos(reload_.get(), HWND_TOP, width - kButtonWidth - kGap, kGap, kButtonWidth, kBarHeight - 2 * kGap, 0);
}

void HangBarWin32::show() {
  if (shown_) return;
  shown_ = true;
  place();
  // SW_SHOWNA shows the controls without activating them, so the focus stays where it was.
  for (HWND w : {text_.get(), wait_.get(), reload_.get()}) ShowWindow(w, SW_SHOWNA);
}

void HangBarWin32::hide() {
  if (!shown_) return;
  shown_ = false;
  for (HWND w : {text_.get(), wait_.get(), reload_.get()}) ShowWindow(w, SW_HIDE);
}

bool HangBarWin32::on_command(WPARAM wparam) {
  const UINT_PTR id = LOWORD(wparam);
  // While hidden, or for another control, it returns false so the parent handles the command
  // itself.
  if (!shown_ || (id != kWaitId && id != kReloadId)) return false;
  chosen_(id == kWaitId ? shell::HangWatch::Choice::wait : shell::HangWatch::Choice::reload);
  return true;
}

}  // namespace platform::windows
