// The Win32 notifier's calls of the shell, for tests. This header names no Windows type.
#pragma once

#include <functional>
#include <string>

namespace quillax::platform {

// One call of Shell_NotifyIconW as the backend made it, and the shell's answer.
struct Win32IconCall {
  std::string operation;  // "add", "version", "tip", "balloon" or "delete"
  bool ok = false;
  std::wstring tip;    // with "add" and "tip"
  std::wstring title;  // with "balloon"
  std::wstring text;   // with "balloon"
  bool error_icon = false;
};

// Hands every later call to `recorder` (on the window's thread); empty: no more recording.
void set_win32_icon_recorder(std::function<void(const Win32IconCall&)> recorder);

// The window class of the notifier's hidden window, which takes the icon's clicks and the
// shell's TaskbarCreated.
inline constexpr wchar_t kWin32IconWindowClass[] = L"QuillaxTimerIcon";

// The message the icon's clicks come back as (NOTIFYICONDATAW::uCallbackMessage).
inline constexpr unsigned kWin32IconMessage = 0x8000 + 17;  // WM_APP + 17

}  // namespace quillax::platform
