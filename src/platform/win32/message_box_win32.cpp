// The system's message boxes for the Win32 window: fitted and owned from their creation through a
// hook on the showing thread, and answered for their workers when the window shuts down.
#include "platform/win32/message_box_win32.h"

// windows.h first: the system headers after it build on its definitions.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <climits>
#include <string_view>
#include <utility>

namespace quillax::platform {
namespace {

// A message box's window: the system's dialog class.
bool is_box(HWND window) {
  wchar_t name[16] = {};
  return ::GetClassNameW(window, name, 16) > 0 && std::wstring_view(name) == L"#32770";
}

// Presses the closing button of every message box a thread shows (a box answers the button's
// command from any thread; the caller overrides the answer with cancel).
BOOL CALLBACK press_box_button(HWND window, LPARAM lparam) {
  if (is_box(window)) {
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(lparam), BN_CLICKED), 0);
  }
  return TRUE;
}

// The text view of a box too big for the screen keeps the box's keys: Enter, Esc, Y and N go to
// the box's buttons even while the view has the focus (after a click in it); arrows scroll.
LRESULT CALLBACK box_text_keys(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                               DWORD_PTR) {
  const LRESULT result = ::DefSubclassProc(window, message, wparam, lparam);
  if (message != WM_GETDLGCODE) return result;
  return result & ~(DLGC_WANTALLKEYS | DLGC_WANTMESSAGE | DLGC_WANTCHARS | DLGC_WANTTAB);
}

// A message box stands centred on its owner and never exceeds the work area of the owner's
// monitor. The system lays a box out for its text, however long (a word longer than its line
// widens it): where that does not fit, the text moves into a read-only view that wraps at spaces
// or, inside a longer word, anywhere, and scrolls; the box shrinks to the work area, and its
// buttons stay at its foot, in view.
void fit_box(HWND box) {
  HWND owner = ::GetWindow(box, GW_OWNER);
  RECT outer{};
  RECT client{};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!::GetWindowRect(box, &outer) || !::GetClientRect(box, &client) ||
      !::GetMonitorInfoW(
          ::MonitorFromWindow(owner != nullptr ? owner : box, MONITOR_DEFAULTTONEAREST),
          &monitor)) {
    return;
  }
  const RECT& work = monitor.rcWork;
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  const int work_width = work.right - work.left;
  const int work_height = work.bottom - work.top;
  const bool fits = width <= work_width && height <= work_height;
  HWND text = nullptr;
  std::vector<HWND> buttons;
  for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[16] = {};
    ::GetClassNameW(child, name, 16);
    const LONG_PTR style = ::GetWindowLongPtrW(child, GWL_STYLE);
    if (_wcsicmp(name, L"Static") == 0 && (style & SS_TYPEMASK) != SS_ICON &&
        ::GetWindowTextLengthW(child) > 0) {
      text = child;
    } else if (_wcsicmp(name, L"Button") == 0 && (style & WS_VISIBLE) != 0) {
      buttons.push_back(child);
    }
  }
  const auto place_of = [box](HWND child) {
    RECT rect{};
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  };
  const int fitted_width = std::min(width, work_width);
  const int fitted_height = std::min(height, work_height);
  const int client_width = fitted_width - (width - client.right);
  const int client_height = fitted_height - (height - client.bottom);
  if (!fits && text != nullptr && !buttons.empty()) {
    const RECT text_place = place_of(text);
    const int margin = std::max(4L, text_place.top);
    // The buttons keep their row and their spacing, centred at the box's foot.
    LONG row_left = LONG_MAX;
    LONG row_right = 0;
    for (HWND button : buttons) {
      const RECT place = place_of(button);
      row_left = std::min(row_left, place.left);
      row_right = std::max(row_right, place.right);
    }
    const RECT first = place_of(buttons.front());
    const int button_height = first.bottom - first.top;
    const int foot = std::max(4L, client.bottom - first.bottom);
    const int row_top = client_height - foot - button_height;
    const int shift = (client_width - (row_right - row_left)) / 2 - row_left;
    for (HWND button : buttons) {
      const RECT place = place_of(button);
      ::SetWindowPos(button, nullptr, place.left + shift, row_top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    const int view_width = std::max(1L, client_width - margin - text_place.left);
    const int view_height = std::max(1, row_top - margin - static_cast<int>(text_place.top));
    const int length = ::GetWindowTextLengthW(text);
    std::wstring content(static_cast<std::size_t>(length) + 1, L'\0');
    content.resize(
        static_cast<std::size_t>(std::max(::GetWindowTextW(text, content.data(), length + 1), 0)));
    // The label breaks its lines at a bare LF; the view only at CR LF.
    for (std::size_t at = content.find(L'\n'); at != std::wstring::npos;
         at = content.find(L'\n', at + 1)) {
      if (at == 0 || content[at - 1] != L'\r') content.insert(at++, 1, L'\r');
    }
    HWND view = ::CreateWindowExW(0, L"EDIT", content.c_str(),
                                  WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                                  text_place.left, text_place.top, view_width, view_height, box,
                                  nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (view != nullptr) {
      ::SendMessageW(view, WM_SETFONT, ::SendMessageW(text, WM_GETFONT, 0, 0), FALSE);
      ::SetWindowSubclass(view, box_text_keys, 1, 0);
      ::ShowWindow(text, SW_HIDE);
    }
  }
  RECT around = work;
  if (owner != nullptr && ::IsWindowVisible(owner) && !::IsIconic(owner)) {
    ::GetWindowRect(owner, &around);
  }
  const int left =
      std::clamp(static_cast<int>(around.left + around.right - fitted_width) / 2,
                 static_cast<int>(work.left), static_cast<int>(work.right) - fitted_width);
  const int top =
      std::clamp(static_cast<int>(around.top + around.bottom - fitted_height) / 2,
                 static_cast<int>(work.top), static_cast<int>(work.bottom) - fitted_height);
  ::SetWindowPos(box, nullptr, left, top, fitted_width, fitted_height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Owns and fits a box as soon as the system has laid it out for its text, before it first
// shows: the system shows and paints the box at its own size before its loop handles any
// message, and painting a label of thousands of characters can take seconds, all that time
// off the screen and deaf to the keyboard. A message posted then fits it once more after
// everything the system does to show it. Neither waits for the box to be activated, which a
// worker's box may never be.
constexpr UINT kFitBoxMessage = WM_APP + 0x51;

LRESULT CALLBACK fit_when_laid_out(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                   UINT_PTR id, DWORD_PTR late_owner) {
  if (message == WM_INITDIALOG) {
    const LRESULT result = ::DefSubclassProc(window, message, wparam, lparam);
    if (late_owner != 0 && ::GetWindow(window, GW_OWNER) == nullptr) {
      ::SetWindowLongPtrW(window, GWLP_HWNDPARENT, static_cast<LONG_PTR>(late_owner));
    }
    fit_box(window);
    ::PostMessageW(window, kFitBoxMessage, 0, 0);
    return result;
  }
  if (message == kFitBoxMessage) {
    ::RemoveWindowSubclass(window, fit_when_laid_out, id);
    fit_box(window);
    return 0;
  }
  return ::DefSubclassProc(window, message, wparam, lparam);
}

// While a thread shows a message box: the window the box is to belong to (null: as asked) and
// the box already seen to, so that a box is fitted and owned once, from its creation.
struct BoxHook {
  HHOOK hook = nullptr;
  HWND owner = nullptr;
  HWND seen = nullptr;
};
thread_local BoxHook* t_box_hook = nullptr;

LRESULT CALLBACK box_creation(int code, WPARAM wparam, LPARAM lparam) {
  BoxHook* state = t_box_hook;
  if (code == HCBT_CREATEWND && state != nullptr && state->seen == nullptr) {
    HWND box = reinterpret_cast<HWND>(wparam);
    if (is_box(box)) {
      state->seen = box;
      ::SetWindowSubclass(box, fit_when_laid_out, 1, reinterpret_cast<DWORD_PTR>(state->owner));
    }
  }
  return ::CallNextHookEx(state != nullptr ? state->hook : nullptr, code, wparam, lparam);
}

}  // namespace

MessageButton button_of(int result, MessageStyle style) {
  if (result >= IDOK && result <= IDNO) return static_cast<MessageButton>(result);
  return style == MessageStyle::yes_no ? MessageButton::no : MessageButton::ok;
}

int show_box(HWND owner, HWND late_owner, const std::wstring& text, const std::wstring& caption,
             UINT type) {
  BoxHook state;
  state.owner = late_owner;
  BoxHook* outer = t_box_hook;
  t_box_hook = &state;
  state.hook = ::SetWindowsHookExW(WH_CBT, box_creation, nullptr, ::GetCurrentThreadId());
  const int result = ::MessageBoxW(owner, text.c_str(), caption.c_str(), type);
  if (state.hook != nullptr) ::UnhookWindowsHookEx(state.hook);
  t_box_hook = outer;
  return result;
}

void press_closing_button(DWORD thread, MessageStyle style) {
  const WORD button = style == MessageStyle::yes_no ? IDNO : IDOK;
  ::EnumThreadWindows(thread, press_box_button, button);
}

MessageButton WorkerBoxes::show(HWND owner, const std::wstring& text, const std::wstring& caption,
                                MessageStyle style) {
  auto box = std::make_shared<Box>();
  box->thread = ::GetCurrentThreadId();
  box->style = style;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return MessageButton::cancel;
    open_.push_back(box);
  }
  const int result = show_box(nullptr, owner, text, caption, static_cast<UINT>(style));
  std::lock_guard lock(mutex_);
  std::erase(open_, box);
  changed_.notify_all();
  return box->cancelled ? MessageButton::cancel : button_of(result, style);
}

void WorkerBoxes::close_all() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  // A box may be on its way up: press again until every worker has left its box.
  while (!open_.empty()) {
    for (const auto& box : open_) {
      box->cancelled = true;
      press_closing_button(box->thread, box->style);
    }
    changed_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

}  // namespace quillax::platform
