/*
 * Implements the window probes. find_box walks a thread's top-level windows to the first visible
 * dialog, then reads its caption, its label or edit text, its icon and its buttons from its child
 * windows. press, click and close_by reach a window either through messages or through synthetic
 * mouse input. A thread timer's callback gets only its id, so a file-wide map from timer id to the
 * step of the owning RepeatUntil links on_timer to its object; the constructor adds the entry, and
 * a step that returns true or the destructor removes it.
 */
#include "support/win32_probe.h"

#include <algorithm>
#include <map>

namespace quillax::testing::win32 {
namespace {

// Names longer than 63 characters come back cut short, which is enough for the short class names
// compared here.
std::wstring class_of(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

// The repeating timers by id, for the timer procedure.
std::map<UINT_PTR, std::function<bool()>*>& timers() {
  // A function-local static, built on first use.
  static std::map<UINT_PTR, std::function<bool()>*> all;
  return all;
}

}  // namespace

// Asked of the window itself, so that a control of another process answers with its own text
// (GetWindowTextW gives only a caption there).
std::wstring window_text(HWND window) {
  // The length leaves out the terminator, so one more character is reserved; a negative answer
  // counts as 0.
  const auto length = static_cast<int>(::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  const auto got = static_cast<int>(
      ::SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
  // Trims to the characters actually copied, which drops the terminator.
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

BoxView find_box(DWORD thread) {
  BoxView view;
  ::EnumThreadWindows(
      thread,
      [](HWND window, LPARAM lparam) -> BOOL {
        // Returning FALSE stops the enumeration, so only the first visible dialog is taken.
        if (class_of(window) != L"#32770" || !::IsWindowVisible(window)) return TRUE;
        reinterpret_cast<BoxView*>(lparam)->window = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&view));
  // With no box, the caption, text, icon flag and buttons stay at their defaults.
  if (view.window == nullptr) return view;
  view.caption = window_text(view.window);
  struct Child {
    HWND window;
    int left;
  };
  std::vector<Child> buttons;
  for (HWND child = ::GetWindow(view.window, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (!::IsWindowVisible(child)) continue;
    const std::wstring kind = class_of(child);
    const LONG_PTR style = ::GetWindowLongPtrW(child, GWL_STYLE);
    if (_wcsicmp(kind.c_str(), L"Static") == 0) {
      // An icon static counts only if it really holds an icon. Among the other statics, the last
      // one with text gives the message.
      if ((style & SS_TYPEMASK) == SS_ICON) {
        view.has_icon = view.has_icon || ::SendMessageW(child, STM_GETICON, 0, 0) != 0;
      } else if (!window_text(child).empty()) {
        view.text = window_text(child);
      }
    } else if (_wcsicmp(kind.c_str(), L"Edit") == 0) {
      // An edit child replaces any label text found before it.
      view.text = window_text(child);  // the scrolling text of a box too big for the screen
    } else if (_wcsicmp(kind.c_str(), L"Button") == 0) {
      RECT rect{};
      ::GetWindowRect(child, &rect);
      buttons.push_back({child, rect.left});
    }
  }
  // Sorted by the buttons' left screen edges, e.g. IDNO at 300 and IDYES at 100 give {IDYES,
  // IDNO}.
  std::sort(buttons.begin(), buttons.end(),
            [](const Child& a, const Child& b) { return a.left < b.left; });
  for (const Child& button : buttons) view.buttons.push_back(::GetDlgCtrlID(button.window));
  return view;
}

// Posts the BN_CLICKED notice with the button's handle, as a click would send it. It returns
// before the box has handled it.
void press(const BoxView& box, int id) {
  ::PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(box.window, id)));
}

void click(HWND window) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  ::SetForegroundWindow(::GetAncestor(window, GA_ROOT));
  ::SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  INPUT input[2] = {};
  input[0].type = INPUT_MOUSE;
  input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  input[1].type = INPUT_MOUSE;
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ::SendInput(2, input, sizeof(INPUT));
}

void close_by(HWND window, const CloseWay& way) {
  // The query goes first, as at a real session end. Both messages are sent and their answers
  // ignored, so the end arrives even if the window objects.
  if (way.message == WM_ENDSESSION) {
    ::SendMessageW(window, WM_QUERYENDSESSION, 0, 0);
    ::SendMessageW(window, WM_ENDSESSION, TRUE, 0);
  } else {
    // Alt+F4 arrives as a system key with the Alt flag (bit 29).
    ::PostMessageW(window, way.message, way.wparam, way.message == WM_SYSKEYDOWN ? 1 << 29 : 0);
  }
}

RepeatUntil::RepeatUntil(std::function<bool()> step, unsigned period) : step_(std::move(step)) {
  // A period of 0 becomes 1 ms. If the timer cannot be made, timer_ stays 0 and the step never
  // runs.
  timer_ = ::SetTimer(nullptr, 0, std::max(period, 1u), on_timer);
  if (timer_ != 0) timers()[timer_] = &step_;
}

RepeatUntil::~RepeatUntil() {
  // The entry is gone when the step already ended the timer by returning true, so the timer is not
  // killed a second time.
  if (timer_ != 0 && timers().count(timer_) != 0) {
    ::KillTimer(nullptr, timer_);
    timers().erase(timer_);
  }
}

void CALLBACK RepeatUntil::on_timer(HWND, UINT, UINT_PTR id, DWORD) {
  auto it = timers().find(id);
  if (it == timers().end()) return;
  std::function<bool()> step = *it->second;  // a copy: the step may end its own timer
  // A false result leaves the timer running, and the step runs again on the next tick.
  if (step()) {
    ::KillTimer(nullptr, id);
    timers().erase(id);
  }
}

}  // namespace quillax::testing::win32
