// Looks at and drives Win32 windows from a test: message boxes found by thread, their caption,
// text, icon and buttons, real mouse clicks, and a repeating thread timer that runs inside any
// message loop of the thread (a message box's own loop included).
#pragma once

// windows.h first: the system headers after it build on its definitions.
// clang-format off
#include <windows.h>
// clang-format on

#include <functional>
#include <string>
#include <vector>

namespace quillax::testing::win32 {

std::wstring window_text(HWND window);

// A message box (dialog class "#32770") as it shows.
struct BoxView {
  HWND window = nullptr;
  std::wstring caption;
  std::wstring text;  // of its text label, or of the view that scrolls a text too long for it
  bool has_icon = false;
  std::vector<int> buttons;  // the visible buttons' ids (IDOK, IDYES, ...), left to right
};

// The first visible message box of `thread`; a null window when there is none.
BoxView find_box(DWORD thread);

// Presses the box's button `id` as a click on it would.
void press(const BoxView& box, int id);

// A real left click (mouse input) in the middle of `window`. The click arrives as input: pump
// messages for a while before looking at its effect.
void click(HWND window);

// A way the seller ends the window: the close box, Alt+F4 or the session's end.
struct CloseWay {
  const char* name;  // a test's name: CloseBox, AltF4, EndOfSession
  UINT message;
  WPARAM wparam;
};
inline constexpr CloseWay kCloseWays[] = {{"CloseBox", WM_CLOSE, 0},
                                          {"AltF4", WM_SYSKEYDOWN, VK_F4},
                                          {"EndOfSession", WM_ENDSESSION, TRUE}};

// Ends `window` that way, as the system delivers it (the session's end as sent messages, the
// others posted, Alt+F4 as a system key with the Alt flag).
void close_by(HWND window, const CloseWay& way);

// Runs `step` every `period` milliseconds on this thread, whenever a message loop of the thread
// dispatches, until it returns true or the object goes.
class RepeatUntil {
 public:
  explicit RepeatUntil(std::function<bool()> step, unsigned period = 5);
  ~RepeatUntil();
  RepeatUntil(const RepeatUntil&) = delete;
  RepeatUntil& operator=(const RepeatUntil&) = delete;

 private:
  static void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD);
  std::function<bool()> step_;
  UINT_PTR timer_ = 0;
};

}  // namespace quillax::testing::win32
