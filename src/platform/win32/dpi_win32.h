// The Win32 window at its monitor's DPI. The program lays its window out in pixels at 96 DPI:
// these scale that layout, make the system's message font at a DPI and place the window and its
// controls. Calls of Windows 10 (1607 and later) are looked up at run time, so that an older
// system still starts, with the system DPI instead of the window's. Window's thread.
#pragma once

#include <vector>
#include <windows.h>

#include "platform/ui.h"

namespace quillax::platform {

inline constexpr int kDefaultDpi = 96;

// Makes the process aware of each monitor's DPI where the system can (also declared in the
// manifest; this covers a program linked without it).
void become_dpi_aware();

// The system's DPI; 96 when the screen cannot say.
int system_dpi();

// The DPI of `window`'s monitor; the system's where the system cannot tell them apart.
int window_dpi(HWND window);

// `pixels` at 96 DPI, in pixels at `dpi`.
inline int scaled(int pixels, int dpi) { return ::MulDiv(pixels, dpi, kDefaultDpi); }

// The system's message font at `dpi`, or null when the system gives none; the caller owns it.
HFONT make_message_font(int dpi);

// Puts a control at its rectangle (96 DPI) at `dpi`: a list view's columns at their widths
// (96 DPI), a combo box with its dropped list and its closed box the rectangle's height.
void place_control(HWND control, ControlKind kind, const Rect& rect,
                   const std::vector<int>& columns, int dpi);

// Sizes `window` to its outer size (96 DPI) at `dpi` and, when asked, centres it on the work
// area of its monitor.
void place_window(HWND window, int outer_width, int outer_height, int dpi, bool centre);

}  // namespace quillax::platform
