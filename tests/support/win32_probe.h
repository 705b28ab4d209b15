// Looks at and drives Win32 windows from a test: message boxes found by thread, their caption,
// text, icon and buttons, real mouse clicks, and a repeating thread timer that runs inside any
// message loop of the thread (a message box's own loop included).
#pragma once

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
