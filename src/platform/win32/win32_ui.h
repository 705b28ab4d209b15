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

// Answers "is the system's high-contrast theme on?" in place of SPI_GETHIGHCONTRAST, for tests
// on systems that cannot switch it on; null gives the question back to the system. The window
// asks again on WM_SETTINGCHANGE.
void set_win32_high_contrast_query(bool (*query)());

}  // namespace quillax::platform
