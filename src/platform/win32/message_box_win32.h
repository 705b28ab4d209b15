// The Win32 window's message boxes: the system's box, fitted to the work area of its owner's
// monitor from its creation and owned as asked, and the boxes worker threads show, which the
// window's shut-down answers. For the window backend only.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <windows.h>

#include "platform/ui.h"

namespace quillax::platform {

// The button that closed a box; anything else (a box that failed to show) reads as its "no" or,
// for a box with only OK, as OK, as a box closed without a button answers.
MessageButton button_of(int result, MessageStyle style);

// MessageBoxW with the box fitted to the screen and, when `late_owner` is given, owned by it
// from the moment it shows (an owner passed to MessageBoxW would be disabled). Waits for the
// box's answer on the calling thread.
int show_box(HWND owner, HWND late_owner, const std::wstring& text, const std::wstring& caption,
             UINT type);

// Presses the closing button of a box of `style` (its "no", or OK) on every message box
// `thread` shows: a box answers the button's command from any thread. Any thread.
void press_closing_button(DWORD thread, MessageStyle style);

// The message boxes of worker threads. A worker's box belongs to the worker's thread: only that
// thread waits on it, and the window stays enabled. Any thread.
class WorkerBoxes {
 public:
  // Shows a box on the calling thread, owned by `owner` so that it stays above it, and waits
  // for its answer: cancel when close_all came first or answered it.
  MessageButton show(HWND owner, const std::wstring& text, const std::wstring& caption,
                     MessageStyle style);

  // Answers the open boxes with cancel and closes them, waiting until every worker has left its
  // box; boxes asked for later answer cancel at once.
  void close_all();

 private:
  struct Box {
    DWORD thread = 0;
    MessageStyle style = MessageStyle::plain;
    bool cancelled = false;  // guarded by mutex_
  };

  std::mutex mutex_;
  std::condition_variable changed_;  // a worker has left its box
  bool closed_ = false;
  std::vector<std::shared_ptr<Box>> open_;
};

}  // namespace quillax::platform
