// Scaling, fonts and placing for the Win32 window at its monitor's DPI.
#include "platform/win32/dpi_win32.h"

// windows.h first: the system headers after it build on its definitions.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

namespace quillax::platform {
namespace {

// The DPI-aware calls of Windows 10 (1607 and later), looked up at run time so that an older
// system still starts, with the system DPI instead of the window's.
struct DpiCalls {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
  using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(HANDLE);

  GetDpiForWindowFn get_dpi_for_window = nullptr;
  SystemParametersInfoForDpiFn system_parameters_info_for_dpi = nullptr;
  SetProcessDpiAwarenessContextFn set_process_dpi_awareness_context = nullptr;

  static const DpiCalls& get() {
    static const DpiCalls calls = [] {
      DpiCalls found;
      if (HMODULE user = ::GetModuleHandleW(L"user32.dll")) {
        found.get_dpi_for_window = lookup<GetDpiForWindowFn>(user, "GetDpiForWindow");
        found.system_parameters_info_for_dpi =
            lookup<SystemParametersInfoForDpiFn>(user, "SystemParametersInfoForDpi");
        found.set_process_dpi_awareness_context =
            lookup<SetProcessDpiAwarenessContextFn>(user, "SetProcessDpiAwarenessContext");
      }
      return found;
    }();
    return calls;
  }

 private:
  template <typename Fn>
  static Fn lookup(HMODULE module, const char* name) {
    // Through the generic function type, which converts to any other without a warning.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
  }
};

// The dropped list of a combo box reaches this far below its top (96 DPI).
constexpr int kComboDroppedHeight = 160;

}  // namespace

void become_dpi_aware() {
  const DpiCalls& dpi = DpiCalls::get();
  if (dpi.set_process_dpi_awareness_context != nullptr) {
    dpi.set_process_dpi_awareness_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  }
}

int system_dpi() {
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : kDefaultDpi;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDefaultDpi;
}

int window_dpi(HWND window) {
  const DpiCalls& calls = DpiCalls::get();
  if (calls.get_dpi_for_window != nullptr) {
    const UINT dpi = calls.get_dpi_for_window(window);
    if (dpi > 0) return static_cast<int>(dpi);
  }
  return system_dpi();
}

HFONT make_message_font(int dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  const DpiCalls& calls = DpiCalls::get();
  bool found = false;
  if (calls.system_parameters_info_for_dpi != nullptr) {
    found = calls.system_parameters_info_for_dpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics,
                                                 0, static_cast<UINT>(dpi)) != FALSE;
  }
  if (!found) {
    found = ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) != FALSE;
    if (found) {
      metrics.lfMessageFont.lfHeight = ::MulDiv(metrics.lfMessageFont.lfHeight, dpi, system_dpi());
    }
  }
  return found ? ::CreateFontIndirectW(&metrics.lfMessageFont) : nullptr;
}

void place_control(HWND control, ControlKind kind, const Rect& rect,
                   const std::vector<int>& columns, int dpi) {
  const auto scale = [dpi](int pixels) { return scaled(pixels, dpi); };
  if (kind == ControlKind::combo_box) {
    ::SetWindowPos(control, nullptr, scale(rect.left), scale(rect.top), scale(rect.width),
                   scale(kComboDroppedHeight), SWP_NOZORDER | SWP_NOACTIVATE);
    // The closed box's height follows its selection field: steer the field until the box is
    // the rectangle's height (a few steps, as some systems read the field back differently
    // from how they set it).
    LRESULT field = ::SendMessageW(control, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    for (int step = 0; step < 4 && field > 0; ++step) {
      RECT closed{};
      ::GetWindowRect(control, &closed);
      const LONG off = scale(rect.height) - (closed.bottom - closed.top);
      if (off == 0 || field + off <= 0) break;
      field += off;
      ::SendMessageW(control, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
    }
    return;
  }
  ::SetWindowPos(control, nullptr, scale(rect.left), scale(rect.top), scale(rect.width),
                 scale(rect.height), SWP_NOZORDER | SWP_NOACTIVATE);
  for (std::size_t column = 0; column < columns.size(); ++column) {
    ::SendMessageW(control, LVM_SETCOLUMNWIDTH, column, scale(columns[column]));
  }
}

void place_window(HWND window, int outer_width, int outer_height, int dpi, bool centre) {
  const int width = scaled(outer_width, dpi);
  const int height = scaled(outer_height, dpi);
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  int left = 0;
  int top = 0;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (centre &&
      ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
    const RECT& work = monitor.rcWork;
    left = work.left + (work.right - work.left - width) / 2;
    top = work.top + (work.bottom - work.top - height) / 2;
  } else {
    flags |= SWP_NOMOVE;
  }
  ::SetWindowPos(window, nullptr, left, top, width, height, flags);
}

}  // namespace quillax::platform
