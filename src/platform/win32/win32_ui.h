// The Win32 backend of the window seam. This header names no Windows type.
#pragma once

#include <memory>

#include "platform/ui.h"

namespace quillax::platform {

// The window class of the main window, for tools and tests that look for it.
inline constexpr wchar_t kWin32WindowClass[] = L"QuillaxMainWindow";

// The child-window identifier (GetDlgItem) of a control made by add_control: its ControlId plus
// this base, clear of IDOK/IDCANCEL, which dialog navigation sends on Enter and Esc.
inline constexpr int kWin32ControlIdBase = 1000;

// Makes the Win32 backend on the calling thread, which becomes the window's thread.
std::unique_ptr<Ui> make_win32_ui();

}  // namespace quillax::platform
