// The notifier on Windows: the notification-area icon (Shell_NotifyIconW) while the timer is
// armed, and its balloon for a notification, which Windows 10 and 11 show as a toast. A hidden
// window of its own takes the icon's clicks and the shell's TaskbarCreated, after which the icon
// is added again (Explorer restarted).
#include "platform/win32/notifier_win32.h"

// windows.h first: the system headers after it build on its definitions.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <windowsx.h>
// clang-format on

#include <algorithm>
#include <memory>
#include <string>

#include "platform/codepage.h"
#include "platform/diagnostics.h"
#include "platform/notifier.h"
#include "platform/win32/win32_ui.h"

namespace quillax::platform {
namespace {

constexpr UINT kIconId = 1;

std::function<void(const Win32IconCall&)>& recorder() {
  static std::function<void(const Win32IconCall&)> instance;
  return instance;
}

Win32IconCall named(const char* operation) {
  Win32IconCall call;
  call.operation = operation;
  return call;
}

std::wstring wide(const std::string& utf8) {
  const std::u16string text = multibyte_to_wide(utf8, kUtf8CodePage);
  return std::wstring(text.begin(), text.end());
}

// Copies `text` into a fixed field, cut to fit with its terminator, never inside a surrogate
// pair.
template <std::size_t N>
void put(wchar_t (&field)[N], const std::wstring& text) {
  std::size_t n = std::min(text.size(), N - 1);
  if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  std::copy_n(text.data(), n, field);
  field[n] = L'\0';
}

// The program's main window on this thread, if any.
HWND main_window() {
  HWND found = nullptr;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM out) -> BOOL {
        wchar_t name[32] = {};
        ::GetClassNameW(window, name, 32);
        if (std::wstring_view(name) != kWin32WindowClass) return TRUE;
        *reinterpret_cast<HWND*>(out) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

void show_and_raise() {
  HWND window = main_window();
  if (window == nullptr) return;
  ::ShowWindow(window, ::IsIconic(window) ? SW_RESTORE : SW_SHOW);
  ::SetForegroundWindow(window);
}

class Win32Notifier final : public Notifier {
 public:
  ~Win32Notifier() override {
    remove_icon();
    if (window_ != nullptr) ::DestroyWindow(window_);
  }

  bool notify(const Notice& notice) override {
    // A balloon belongs to an icon: without the timer's, the program's own shows for it.
    if (!shown_ && !add()) return false;
    NOTIFYICONDATAW data = base(NIF_INFO);
    put(data.szInfoTitle, wide(notice.summary));
    put(data.szInfo, wide(notice.body));
    data.dwInfoFlags = (notice.failure ? NIIF_ERROR : NIIF_INFO) | NIIF_RESPECT_QUIET_TIME;
    Win32IconCall call = named("balloon");
    call.title = data.szInfoTitle;
    call.text = data.szInfo;
    call.error_icon = notice.failure;
    return shell(NIM_MODIFY, data, call);
  }

  void show_icon(const TrayIcon& icon) override {
    icon_ = icon;
    if (!shown_) {
      add();
      return;
    }
    NOTIFYICONDATAW data = base(NIF_TIP | NIF_SHOWTIP);
    put(data.szTip, wide(icon_.tooltip));
    Win32IconCall call = named("tip");
    call.tip = data.szTip;
    shell(NIM_MODIFY, data, call);
  }

  void remove_icon() override {
    if (!shown_) return;
    shown_ = false;
    NOTIFYICONDATAW data = base(0);
    shell(NIM_DELETE, data, named("delete"));
  }

 private:
  NOTIFYICONDATAW base(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kIconId;
    data.uFlags = flags;
    return data;
  }

  bool shell(DWORD operation, NOTIFYICONDATAW& data, Win32IconCall call) {
    call.ok = ::Shell_NotifyIconW(operation, &data) != FALSE;
    if (!call.ok && !told_) {
      told_ = true;
      diagnose("notification area: the shell refused the icon's " + call.operation + " (error " +
               std::to_string(::GetLastError()) +
               "); timed runs go on, their outcome is in the log and 按钮4's tooltip");
    }
    if (call.ok && operation != NIM_DELETE) told_ = false;
    if (recorder()) recorder()(call);
    return call.ok;
  }

  // Adds the icon with its tooltip, or the program's name when the timer's icon is not asked for.
  bool add() {
    if (!make_window()) return false;
    NOTIFYICONDATAW data = base(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    data.uCallbackMessage = kWin32IconMessage;
    data.hIcon = icon_handle();
    put(data.szTip, wide(icon_.tooltip.empty() ? std::string("Quillax上架助手") : icon_.tooltip));
    Win32IconCall call = named("add");
    call.tip = data.szTip;
    if (!shell(NIM_ADD, data, call)) return false;
    shown_ = true;
    data.uVersion = NOTIFYICON_VERSION_4;
    shell(NIM_SETVERSION, data, named("version"));
    return true;
  }

  static HICON icon_handle() {
    // The program's icon is resource 1; a host without one (the tests) gets the system's.
    HICON icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                                 IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                 ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    return icon != nullptr ? icon : ::LoadIconW(nullptr, IDI_APPLICATION);
  }

  bool make_window() {
    if (window_ != nullptr) return true;
    static const bool registered = [] {
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = procedure;
      window_class.hInstance = ::GetModuleHandleW(nullptr);
      window_class.lpszClassName = kWin32IconWindowClass;
      return ::RegisterClassExW(&window_class) != 0;
    }();
    // Top-level and never shown: a message-only window would not hear TaskbarCreated, which
    // goes to every top-level window.
    if (registered) {
      window_ = ::CreateWindowExW(0, kWin32IconWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, ::GetModuleHandleW(nullptr), this);
    }
    if (window_ == nullptr) {
      diagnose("notification area: no window for the icon (error " +
               std::to_string(::GetLastError()) + ")");
      return false;
    }
    taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    return true;
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Notifier*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
    return self->handle(window, message, wparam, lparam);
  }

  LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == taskbar_created_ && taskbar_created_ != 0) {
      // Explorer started again with an empty notification area: the icon goes back in.
      if (shown_) {
        shown_ = false;
        add();
      }
      return 0;
    }
    switch (message) {
      case kWin32IconMessage:
        // NOTIFYICON_VERSION_4: the event in the low word, the pointer's place in wparam.
        switch (LOWORD(lparam)) {
          case NIN_SELECT:
          case NIN_KEYSELECT:
            show_and_raise();
            break;
          case WM_CONTEXTMENU:
            show_menu(GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam));
            break;
          default:
            break;
        }
        return 0;
      case WM_ENDSESSION:
        // The session ends: the process may end before any destructor runs.
        if (wparam != FALSE) remove_icon();
        return 0;
      default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
  }

  void show_menu(int x, int y) {
    HMENU menu = ::CreatePopupMenu();
    if (menu == nullptr) return;
    for (std::size_t i = 0; i < icon_.menu.size(); ++i) {
      ::AppendMenuW(menu, MF_STRING, i + 1, wide(icon_.menu[i]).c_str());
    }
    // The menu closes when the seller clicks elsewhere only if its window is in front.
    ::SetForegroundWindow(window_);
    const int chosen = static_cast<int>(::TrackPopupMenuEx(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, x, y, window_, nullptr));
    ::PostMessageW(window_, WM_NULL, 0, 0);
    ::DestroyMenu(menu);
    if (chosen == 1) {
      show_and_raise();
    } else if (chosen > 1 && icon_.chosen) {
      icon_.chosen(chosen - 1);
    }
  }

  HWND window_ = nullptr;
  UINT taskbar_created_ = 0;
  bool shown_ = false;
  bool told_ = false;  // a refusal was told; cleared when the shell takes a call again
  TrayIcon icon_;
};

}  // namespace

void set_win32_icon_recorder(std::function<void(const Win32IconCall&)> recorder_function) {
  recorder() = std::move(recorder_function);
}

std::unique_ptr<Notifier> make_notifier() { return std::make_unique<Win32Notifier>(); }

}  // namespace quillax::platform
