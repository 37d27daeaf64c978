/*
 * Builds and runs a child window across the top of the main window that offers a downloaded
 * update, with one line of text and two buttons. create registers the window class once, makes the
 * bar hidden with its children, gives them the message font scaled to the window's DPI, and
 * subclasses the parent so that each of the parent's WM_SIZE messages repositions the bar first.
 * show and hide set the texts and the visibility, then send the parent a WM_SIZE so its own
 * handler fits the web view into content_area(), which leaves out the visible bar's height. Button
 * clicks reach the object through the bar window's GWLP_USERDATA pointer and run the restart or
 * later callback.
 */
#include "platform/windows/update/update_bar_win32.hpp"

#include <commctrl.h>

#include "platform/windows/window/window_win32.hpp"
#include "platform/windows/support/text_win32.hpp"

namespace platform::windows {

namespace {

constexpr const wchar_t* kBarClass = L"HarumonaUpdateBar";
// Identifies this subclass on the parent, so that the destructor and WM_NCDESTROY remove exactly
// the one that create set.
constexpr UINT_PTR kParentSubclassId = 0x5550;  // "UP"
constexpr int kRestartId = 1;
constexpr int kLaterId = 2;
// Logical pixels, scaled with the window's DPI.
constexpr int kBarHeight = 40;
constexpr int kPadding = 8;
constexpr int kButtonHeight = 26;

// Logical pixels are based on 96 per inch; the 40-pixel bar at 144 DPI becomes MulDiv(40, 144, 96)
// = 60.
int scaled(HWND window, int logical) { return MulDiv(logical, static_cast<int>(window_dpi(window)), 96); }

// Looks among the window's children by class name, so content_area needs no pointer to the
// UpdateBarWin32.
HWND bar_of(HWND window) { return FindWindowExW(window, nullptr, kBarClass, nullptr); }

// Selects the font into the device context because a DC from GetDC starts with the default font.
// When no DC can be had it returns 0, and the button is then only as wide as its padding.
int text_width(HWND control, HFONT font, const std::wstring& text) {
  HDC dc = GetDC(control);
  if (dc == nullptr) return 0;
  const HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

}  // namespace

UpdateBarTexts update_bar_texts(bool japanese, const std::string& version) {
  const std::wstring v = widen(version);
  if (japanese) return {L"新しいバージョン " + v + L" の準備ができました。", L"再起動して更新", L"後で"};
  return {L"Version " + v + L" is ready to install.", L"Restart to update", L"Later"};
}

LRESULT CALLBACK update_bar_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // This is null until create stores the pointer and null again after the destructor clears it;
  // messages in those times get default handling.
  auto* bar = reinterpret_cast<UpdateBarWin32*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED && bar != nullptr) {
    // Called after the message: a callback may destroy the bar.
    const auto callback = LOWORD(wparam) == kRestartId ? bar->restart_ : bar->later_;
    if (callback) callback();
    return 0;
  }
  if (message == WM_CTLCOLORSTATIC) {
    // The text on the bar's own colour, not the dialog grey.
    SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_INFOBK));
    SetTextColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_INFOTEXT));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_INFOBK));
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The parent's size changes move the bar first; the parent's own handler
// then fits the web view into what is left.
LRESULT CALLBACK update_bar_parent_subclass(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                            DWORD_PTR data) {
  // data is the UpdateBarWin32 passed to SetWindowSubclass. layout runs before DefSubclassProc
  // hands WM_SIZE on, so the bar already has its new size when the parent's handler calls
  // content_area.
  if (message == WM_SIZE) reinterpret_cast<UpdateBarWin32*>(data)->layout();
  // Removing the subclass on WM_NCDESTROY keeps it from outliving the parent window.
  if (message == WM_NCDESTROY) RemoveWindowSubclass(window, &update_bar_parent_subclass, kParentSubclassId);
  return DefSubclassProc(window, message, wparam, lparam);
}

std::unique_ptr<UpdateBarWin32> UpdateBarWin32::create(HWND window, std::function<void()> restart,
                                                       std::function<void()> later) {
  // Registration is tried once per process. A class that already exists also counts as registered.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &update_bar_procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_INFOBK);
    wc.lpszClassName = kBarClass;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) return nullptr;
  // On every failure below, create returns nullptr and the unique_ptr deletes the partial bar;
  // WindowHandle destroys the bar window, and its child windows go with it.
  std::unique_ptr<UpdateBarWin32> bar(new UpdateBarWin32);
  bar->parent_ = window;
  bar->restart_ = std::move(restart);
  bar->later_ = std::move(later);
  // The bar starts with zero size and without WS_VISIBLE; layout sizes it only once show has made
  // it visible.
  bar->bar_.reset(CreateWindowExW(0, kBarClass, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, window,
                                  nullptr, GetModuleHandleW(nullptr), nullptr));
  if (!bar->bar_) return nullptr;
  // This is the pointer that update_bar_procedure reads. Messages sent during CreateWindowExW
  // arrive before it is set and find nullptr.
  SetWindowLongPtrW(bar->bar_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(bar.get()));
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  bar->text_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 0,
                               0, 0, 0, bar->bar_.get(), nullptr, instance, nullptr);
  bar->restart_button_ = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0,
                                         0, 0, 0, bar->bar_.get(), reinterpret_cast<HMENU>(kRestartId), instance,
                                         nullptr);
  bar->later_button_ = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0,
                                       0, bar->bar_.get(), reinterpret_cast<HMENU>(kLaterId), instance, nullptr);
  if (!bar->text_ || !bar->restart_button_ || !bar->later_button_) return nullptr;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    // The system's message font, at the window's DPI rather than the
    // system's.
    HDC screen = GetDC(nullptr);
    const int system_dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    // The metrics give a height for the system DPI, so it is rescaled to the window's DPI; a
    // height of -12 at 96 DPI becomes MulDiv(-12, 144, 96) = -18 for a window at 144.
    metrics.lfMessageFont.lfHeight =
        MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(window_dpi(window)), system_dpi > 0 ? system_dpi : 96);
    bar->font_.reset(CreateFontIndirectW(&metrics.lfMessageFont));
  }
  // Without a font the controls keep their default one, and layout then measures captions with
  // DEFAULT_GUI_FONT.
  if (bar->font_) {
    for (HWND child : {bar->text_, bar->restart_button_, bar->later_button_}) {
      SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(bar->font_.get()), FALSE);
    }
  }
  SetWindowSubclass(window, &update_bar_parent_subclass, kParentSubclassId, reinterpret_cast<DWORD_PTR>(bar.get()));
  return bar;
}

// The subclass data points at this object, so the subclass is removed before the object goes. The
// user data is cleared so that messages arriving while bar_ destroys the window find no object.
UpdateBarWin32::~UpdateBarWin32() {
  if (IsWindow(parent_)) RemoveWindowSubclass(parent_, &update_bar_parent_subclass, kParentSubclassId);
  if (bar_) SetWindowLongPtrW(bar_.get(), GWLP_USERDATA, 0);
}

void UpdateBarWin32::show(const std::string& version) {
  // Only the primary language is compared, so every Japanese sublanguage gets the Japanese texts.
  const LANGID language = GetUserDefaultUILanguage();
  const UpdateBarTexts texts = update_bar_texts(PRIMARYLANGID(language) == LANG_JAPANESE, version);
  SetWindowTextW(text_, texts.message.c_str());
  SetWindowTextW(restart_button_, texts.restart.c_str());
  SetWindowTextW(later_button_, texts.later.c_str());
  // SW_SHOWNA shows the bar without activating it, so the focus stays where it was.
  ShowWindow(bar_.get(), SW_SHOWNA);
  layout();
  tell_parent();
}

void UpdateBarWin32::hide() {
  ShowWindow(bar_.get(), SW_HIDE);
  tell_parent();
}

bool UpdateBarWin32::shown() const { return IsWindowVisible(bar_.get()) != FALSE; }

void UpdateBarWin32::layout() {
  // A hidden bar takes no space, so a WM_SIZE from the parent while the bar is hidden leaves it as
  // it is.
  if (!bar_ || !IsWindowVisible(bar_.get())) return;
  RECT client{};
  GetClientRect(parent_, &client);
  const int height = scaled(parent_, kBarHeight);
  const int pad = scaled(parent_, kPadding);
  const int button_height = scaled(parent_, kButtonHeight);
  const int top = (height - button_height) / 2;
  // Each button is its caption's width plus four pads; a 100-pixel caption at 96 DPI gives 100 + 4
  // * 8 = 132.
  auto button_width = [&](HWND button) {
    // The extra unit leaves room for the null that GetWindowTextW writes; the string is then cut
    // to the count it returns.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(button)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(button, text.data(), static_cast<int>(text.size()))));
    return text_width(button, font_ ? font_.get() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), text) +
           4 * pad;
  };
  const int width = client.right - client.left;
  const int later_width = button_width(later_button_);
  const int restart_width = button_width(restart_button_);
  // Buttons are placed from the right: later at the right edge, restart one pad to its left, and
  // both are centred vertically by top.
  const int later_x = width - pad - later_width;
  const int restart_x = later_x - pad - restart_width;
  SetWindowPos(bar_.get(), HWND_TOP, 0, 0, width, height, SWP_NOACTIVATE);
  SetWindowPos(later_button_, nullptr, later_x, top, later_width, button_height, SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(restart_button_, nullptr, restart_x, top, restart_width, button_height, SWP_NOZORDER | SWP_NOACTIVATE);
  // The text runs from one pad in to one pad before the restart button, and is clamped to zero
  // width when the window is too narrow.
  SetWindowPos(text_, nullptr, pad, 0, std::max(0, restart_x - 2 * pad), height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The parent's WM_SIZE handler fits the web view into content_area().
void UpdateBarWin32::tell_parent() {
  RECT client{};
  GetClientRect(parent_, &client);
  // The parent's size has not changed, but the handler re-reads content_area. Passing
  // SIZE_MINIMIZED for a minimized window keeps the handler from treating it as restored.
  SendMessageW(parent_, WM_SIZE, IsIconic(parent_) ? SIZE_MINIMIZED : SIZE_RESTORED,
               MAKELPARAM(client.right - client.left, client.bottom - client.top));
}

RECT content_area(HWND window) {
  RECT area{};
  GetClientRect(window, &area);
  HWND bar = bar_of(window);
  if (bar != nullptr && IsWindowVisible(bar)) {
    RECT bar_rect{};
    GetWindowRect(bar, &bar_rect);
    // The top moves down by the bar's height but never past the bottom, so a very short window
    // gives an empty area rather than an inverted one.
    area.top = std::min(area.bottom, area.top + (bar_rect.bottom - bar_rect.top));
  }
  return area;
}

}  // namespace platform::windows
