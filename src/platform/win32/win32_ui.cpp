// The window seam over Win32 controls, with the wide (W) calls throughout: the window, its
// controls and its loop, with the message boxes (message_box_win32.h) and the scaling to the
// monitor's DPI (dpi_win32.h) beside it. Texts arrive as local (GBK) text and are converted to
// UTF-16 at this boundary only.
#include "platform/win32/win32_ui.h"

// windows.h first: the system headers after it build on its definitions.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/exchange_wait.h"
#include "platform/ui_backend.h"
#include "platform/win32/dpi_win32.h"
#include "platform/win32/message_box_win32.h"
#include "platform/win32/utf8_wide.h"
#include "platform/window_shared/browser_url.h"
#include "platform/window_shared/list_rows.h"

namespace quillax::platform {
namespace {

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT;
// The longest the window's thread sleeps in an exchange's wait before it looks again.
constexpr DWORD kExchangeWaitSliceMs = 50;
// The list is painted once a frame while rows arrive: the frame's length, and its timer's id on
// the main window, above every control's id.
constexpr UINT kFrameMs = 16;
constexpr UINT_PTR kFrameTimer = 0x7FFF0000;

std::wstring to_wide(std::string_view text) {
  const std::u16string wide = multibyte_to_wide(text, local_code_page());
  return std::wstring(wide.begin(), wide.end());
}

Text from_wide(const wchar_t* text, std::size_t length) {
  return wide_to_multibyte(std::u16string_view(reinterpret_cast<const char16_t*>(text), length),
                           local_code_page());
}

Text window_text(HWND window) {
  const int length = ::GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = ::GetWindowTextW(window, buffer.data(), length + 1);
  return from_wide(buffer.data(), static_cast<std::size_t>(std::max(got, 0)));
}

// Whether the system's high-contrast theme is on; tests may answer in its place.
bool (*g_high_contrast_query)() = nullptr;

bool high_contrast_on() {
  if (g_high_contrast_query != nullptr) return g_high_contrast_query();
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  return ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) != FALSE &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// The list's white background and black text as designed; under high contrast the system's
// window colours, so its text stays readable.
void colour_list(HWND view) {
  const bool high = high_contrast_on();
  const COLORREF back = high ? ::GetSysColor(COLOR_WINDOW) : RGB(255, 255, 255);
  const COLORREF fore = high ? ::GetSysColor(COLOR_WINDOWTEXT) : RGB(0, 0, 0);
  ::SendMessageW(view, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(back));
  ::SendMessageW(view, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(back));
  ::SendMessageW(view, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(fore));
  ::InvalidateRect(view, nullptr, TRUE);
}

class Win32Ui final : public Ui, public ExchangeWait {
 public:
  Win32Ui() {
    become_dpi_aware();
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                  ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);
    register_class();
    window_thread_ = std::this_thread::get_id();
    exchange_done_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    exchange_worker_ = std::make_unique<ExchangeWorker>([this] { ::SetEvent(exchange_done_); });
    exchange_wait_ = std::make_unique<ScopedExchangeWait>(*this);
  }

  ~Win32Ui() override {
    exchange_wait_.reset();
    exchange_worker_.reset();
    if (exchange_done_ != nullptr) ::CloseHandle(exchange_done_);
    shut_down();
    if (window_ != nullptr) {
      ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      ::DestroyWindow(window_);
    }
    if (font_ != nullptr) ::DeleteObject(font_);
  }

  void create_window(const Text& caption, int outer_width, int outer_height) override {
    if (window_ != nullptr) return;
    outer_width_ = outer_width;
    outer_height_ = outer_height;
    dpi_ = system_dpi();
    window_ =
        ::CreateWindowExW(kWindowExStyle, kWin32WindowClass, to_wide(caption).c_str(), kWindowStyle,
                          CW_USEDEFAULT, CW_USEDEFAULT, scale(outer_width), scale(outer_height),
                          nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (window_ == nullptr) return;
    dpi_ = window_dpi(window_);
    make_font();
    place_window(window_, outer_width_, outer_height_, dpi_, false);
  }

  ControlId add_control(ControlKind kind, const Rect& rect, const Text& text) override {
    if (window_ == nullptr) return 0;
    const ControlId id = static_cast<ControlId>(controls_.size()) + 1;
    Entry entry{kind, rect, nullptr, {}, {}, 0, false, {}};
    const auto child_id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(kWin32ControlIdBase + id));
    const std::wstring caption = to_wide(text);
    const DWORD child = WS_CHILD | WS_VISIBLE;
    switch (kind) {
      case ControlKind::label:
        entry.window = make_child(0, L"STATIC", caption.c_str(),
                                  child | SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, child_id);
        break;
      case ControlKind::edit:
      case ControlKind::password_edit: {
        DWORD style = child | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
        if (kind == ControlKind::password_edit) style |= ES_PASSWORD;
        entry.window = make_child(WS_EX_CLIENTEDGE, L"EDIT", caption.c_str(), style, child_id);
        // An asterisk for each character, not the themed bullet.
        if (kind == ControlKind::password_edit) send(entry.window, EM_SETPASSWORDCHAR, L'*', 0);
        break;
      }
      case ControlKind::button:
        entry.window =
            make_child(0, L"BUTTON", caption.c_str(), child | WS_TABSTOP | BS_PUSHBUTTON, child_id);
        break;
      case ControlKind::combo_box:
        // No integral height: the window's height is exactly the dropped list's extent.
        entry.window = make_child(
            0, WC_COMBOBOXW, L"",
            child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_NOINTEGRALHEIGHT, child_id);
        break;
      case ControlKind::list_view:
        entry.window = make_child(
            WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
            child | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA,
            child_id);
        if (entry.window != nullptr) {
          // The rows live in entry.rows; the view asks for the cells it paints (owner data).
          // Grid lines, headers that drag; no full-row select: the highlight is the first cell.
          send(entry.window, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP | LVS_EX_DOUBLEBUFFER);
          colour_list(entry.window);
        }
        break;
      case ControlKind::timer:
        break;
    }
    auto [it, inserted] = controls_.emplace(id, std::move(entry));
    if (it->second.window != nullptr) place(it->second);
    return inserted ? id : 0;
  }

  void add_column(ControlId list, const Text& header, int width) override {
    Entry* entry = entry_of(list, ControlKind::list_view);
    if (entry == nullptr || entry->window == nullptr) return;
    std::wstring text = to_wide(header);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = scale(width);
    column.pszText = text.data();
    column.iSubItem = static_cast<int>(entry->columns.size());
    const LRESULT index =
        send(entry->window, LVM_INSERTCOLUMNW, entry->columns.size(), as_lparam(&column));
    if (index >= 0) {
      entry->columns.push_back(width);
      entry->rows.add_column();
    }
  }

  void show_window() override {
    if (window_ == nullptr || closed_) return;
    place_window(window_, outer_width_, outer_height_, dpi_, true);
    ::ShowWindow(window_, SW_SHOWNORMAL);
    ::UpdateWindow(window_);
    if (first_focus_ != nullptr) ::SetFocus(first_focus_);
  }

  void run() override {
    if (window_ != nullptr && ::IsWindowVisible(window_) && !closed_) {
      MSG message;
      while (!closed_ && ::GetMessageW(&message, nullptr, 0, 0) > 0) dispatch(message);
      close();  // also when the loop ended on WM_QUIT
    }
    shut_down();
  }

  void close_window() override {
    if (window_ != nullptr && !closed_) ::SendMessageW(window_, WM_CLOSE, 0, 0);
  }

  Text text(ControlId id) const override {
    const Entry* entry = entry_of(id);
    if (entry == nullptr || !has_caption(entry->kind) || entry->window == nullptr) return {};
    return window_text(entry->window);
  }

  void set_text(ControlId id, const Text& text) override {
    const Entry* entry = entry_of(id);
    if (entry == nullptr || !has_caption(entry->kind) || entry->window == nullptr) return;
    ::SetWindowTextW(entry->window, to_wide(text).c_str());
  }

  bool enabled(ControlId id) const override {
    const Entry* entry = entry_of(id);
    if (entry == nullptr) return false;
    return entry->window == nullptr || ::IsWindowEnabled(entry->window) != FALSE;
  }

  void set_enabled(ControlId id, bool enabled) override {
    const Entry* entry = entry_of(id);
    if (entry != nullptr && entry->window != nullptr) ::EnableWindow(entry->window, enabled);
  }

  void set_timer_period(ControlId timer, int milliseconds) override {
    Entry* entry = entry_of(timer, ControlKind::timer);
    if (entry == nullptr || window_ == nullptr) return;
    if (milliseconds <= 0 || closed_) {
      ::KillTimer(window_, static_cast<UINT_PTR>(timer));
      entry->period = 0;
      return;
    }
    // Setting an existing timer restarts it: the first tick comes one full period from now.
    if (::SetTimer(window_, static_cast<UINT_PTR>(timer), static_cast<UINT>(milliseconds),
                   nullptr) != 0) {
      entry->period = milliseconds;
    }
  }

  int timer_period(ControlId timer) const override {
    const Entry* entry = entry_of(timer, ControlKind::timer);
    return entry != nullptr ? entry->period : 0;
  }

  void combo_add(ControlId combo, const Text& text, int value) override {
    HWND box = window_of(combo, ControlKind::combo_box);
    if (box == nullptr) return;
    const LRESULT index = send(box, CB_ADDSTRING, 0, as_lparam(to_wide(text).c_str()));
    if (index >= 0) send(box, CB_SETITEMDATA, static_cast<WPARAM>(index), value);
  }

  void combo_select(ControlId combo, int index) override {
    HWND box = window_of(combo, ControlKind::combo_box);
    if (box == nullptr) return;
    const bool in_range = index >= 0 && index < combo_count(combo);
    send(box, CB_SETCURSEL, in_range ? static_cast<WPARAM>(index) : static_cast<WPARAM>(-1), 0);
  }

  int combo_selection(ControlId combo) const override {
    HWND box = window_of(combo, ControlKind::combo_box);
    if (box == nullptr) return -1;
    const LRESULT index = send(box, CB_GETCURSEL, 0, 0);
    return index >= 0 ? static_cast<int>(index) : -1;
  }

  int combo_value(ControlId combo, int index) const override {
    HWND box = window_of(combo, ControlKind::combo_box);
    if (box == nullptr || index < 0 || index >= combo_count(combo)) return -1;
    return static_cast<int>(send(box, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  }

  int combo_count(ControlId combo) const override {
    HWND box = window_of(combo, ControlKind::combo_box);
    if (box == nullptr) return 0;
    const LRESULT count = send(box, CB_GETCOUNT, 0, 0);
    return count > 0 ? static_cast<int>(count) : 0;
  }

  Text combo_text(ControlId combo, int index) const override {
    HWND box = window_of(combo, ControlKind::combo_box);
    if (box == nullptr || index < 0 || index >= combo_count(combo)) return {};
    const LRESULT length = send(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length <= 0) return {};
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got =
        send(box, CB_GETLBTEXT, static_cast<WPARAM>(index), as_lparam(buffer.data()));
    return got > 0 ? from_wide(buffer.data(), static_cast<std::size_t>(got)) : Text{};
  }

  void list_clear(ControlId list) override {
    Entry* entry = list_entry(list);
    if (entry == nullptr) return;
    pace_painting(entry->window);
    entry->rows.clear();
    send(entry->window, LVM_SETITEMCOUNT, 0, 0);
  }

  int list_add_row(ControlId list) override {
    Entry* entry = list_entry(list);
    if (entry == nullptr) return -1;
    pace_painting(entry->window);
    const int row = entry->rows.add_row();
    // Rows already shown stay where they are: only a row that comes into view is painted.
    send(entry->window, LVM_SETITEMCOUNT, static_cast<WPARAM>(entry->rows.row_count()),
         LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    return row;
  }

  Text list_cell(ControlId list, int row, int column) const override {
    const Entry* entry = list_entry(list);
    return entry != nullptr ? Text(entry->rows.cell(row, column)) : Text{};
  }

  void list_set_cell(ControlId list, int row, int column, const Text& text) override {
    Entry* entry = list_entry(list);
    if (entry == nullptr || !entry->rows.has_cell(row, column)) return;
    pace_painting(entry->window);
    entry->rows.set_cell(row, column, text);
    send(entry->window, LVM_REDRAWITEMS, static_cast<WPARAM>(row), row);
  }

  int list_row_count(ControlId list) const override {
    const Entry* entry = list_entry(list);
    return entry != nullptr ? entry->rows.row_count() : 0;
  }

  int list_value(ControlId list, int row) const override {
    const Entry* entry = list_entry(list);
    return entry != nullptr ? entry->rows.value(row) : 0;
  }

  void list_set_value(ControlId list, int row, int value) override {
    if (Entry* entry = list_entry(list)) entry->rows.set_value(row, value);
  }

  void on_event(ControlId id, std::function<void()> handler) override {
    if (Entry* entry = entry_of(id)) entry->handler = std::move(handler);
  }

  bool window_closed() const override { return closed_.load(); }

  MessageButton message_box(const Text& text, const Text& caption, MessageStyle style) override {
    if (closed_) return MessageButton::cancel;
    const std::wstring wide_text = to_wide(text);
    const std::wstring wide_caption = to_wide(caption);
    const UINT type = static_cast<UINT>(style);
    if (std::this_thread::get_id() == window_thread_) {
      // Owned by the main window, which takes no input meanwhile; the box's own loop keeps
      // dispatching the window's messages, timer ticks included. Without a shown window the box
      // is task-modal.
      const bool owned = window_ != nullptr && ::IsWindowVisible(window_);
      window_boxes_.push_back(style);
      const int result = show_box(owned ? window_ : nullptr, nullptr, wide_text, wide_caption,
                                  type | (owned ? MB_APPLMODAL : MB_TASKMODAL));
      window_boxes_.pop_back();
      // A close while the box was open (the session ending, a tick) ends it unanswered.
      return closed_ ? MessageButton::cancel : button_of(result, style);
    }
    // A worker's box is owned by the main window, so it stays above it, yet the window stays
    // enabled: only the worker waits.
    return worker_boxes_.show(window_, wide_text, wide_caption, style);
  }

  void process_events() override { pump(); }

  void pause_with_events(int milliseconds) override {
    if (milliseconds <= 0) return;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    // Sleeps in the kernel until a message arrives or the time is up: no spinning.
    for (;;) {
      pump();
      if (closed_) break;
      const Clock::duration left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) break;
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(wait), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
  }

  void open_url(const Text& url) override {
    {
      std::lock_guard lock(mutex_);
      if (shut_down_ && std::this_thread::get_id() != window_thread_) return;
    }
    // The registered handler is typically `"browser.exe" "%1"`: a quote or space of the
    // server's making would end the argument, so the address goes out as browser_url makes it.
    shell_open(to_wide(browser_url(url)));
  }

  // The shell's "open" of a URL or a folder. The shell may hand it to COM objects: an
  // apartment on this thread for the call.
  static void shell_open(const std::wstring& target) {
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (SUCCEEDED(com)) ::CoUninitialize();
  }

  void start_thread(std::function<void()> body) override {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(body));
  }

  // Dialog navigation walks the tab stops in z-order: the order becomes the controls' z-order.
  void set_tab_order(const std::vector<ControlId>& order) override {
    HWND previous = HWND_TOP;
    for (const ControlId id : order) {
      const Entry* entry = entry_of(id);
      if (entry == nullptr || entry->window == nullptr) continue;
      ::SetWindowLongPtrW(entry->window, GWL_STYLE,
                          ::GetWindowLongPtrW(entry->window, GWL_STYLE) | WS_TABSTOP);
      ::SetWindowPos(entry->window, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      previous = entry->window;
      if (first_focus_ == nullptr) first_focus_ = entry->window;
    }
    place_labels();
    for (const auto& [id, entry] : controls_) {
      if (entry.window == nullptr || std::find(order.begin(), order.end(), id) != order.end()) {
        continue;
      }
      ::SetWindowLongPtrW(entry.window, GWL_STYLE,
                          ::GetWindowLongPtrW(entry.window, GWL_STYLE) & ~WS_TABSTOP);
    }
  }

  // A screen reader names an edit box or a combo box after the label just before it in the
  // window order: the label goes there, now and whenever the order changes.
  void set_label(ControlId control, ControlId label) override {
    const Entry* named = entry_of(control);
    const Entry* caption = entry_of(label, ControlKind::label);
    if (named == nullptr || caption == nullptr || named->window == nullptr ||
        caption->window == nullptr) {
      return;
    }
    labels_[named->window] = caption->window;
    place_labels();
  }

  // A list view shows no window text of its own: the name rides there.
  void set_accessible_name(ControlId id, const Text& name) override {
    if (const Entry* entry = entry_of(id); entry != nullptr && entry->window != nullptr) {
      ::SetWindowTextW(entry->window, to_wide(name).c_str());
    }
  }

  void set_enter_button(ControlId edit, ControlId button) override {
    const Entry* box = entry_of(edit);
    if (box == nullptr || box->window == nullptr ||
        entry_of(button, ControlKind::button) == nullptr ||
        (box->kind != ControlKind::edit && box->kind != ControlKind::password_edit)) {
      return;
    }
    enter_buttons_[box->window] = button;
  }

  // ExchangeWait: the window's thread handles every message but input and the program's timer
  // ticks while the worker runs the exchange (a hung-window probe is a sent message, handled
  // inside the wait); those are held and posted again, in order, once it has ended. Alt+F4 goes
  // through, so that the keyboard can still close the window.
  void wait_for(const std::function<void()>& exchange) override {
    waiting_ = true;
    exchange_worker_->start(exchange);
    exchange_worker_->wait_done_for(kQuickExchange);
    while (exchange_worker_->wake_when_done()) {
      ::MsgWaitForMultipleObjectsEx(1, &exchange_done_, kExchangeWaitSliceMs, QS_ALLINPUT, 0);
      MSG message;
      while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
          close();
        } else if (held_during_exchange(message)) {
          hold(message);
        } else {
          ::TranslateMessage(&message);
          ::DispatchMessageW(&message);
        }
      }
    }
    waiting_ = false;
    std::vector<MSG> held = std::exchange(held_, {});
    if (closed_) return;  // a closed window runs nothing more
    for (const MSG& message : held) {
      ::PostMessageW(message.hwnd, message.message, message.wParam, message.lParam);
    }
  }

  void set_tooltip(ControlId id, const Text& text) override {
    const Entry* entry = entry_of(id);
    if (entry == nullptr || entry->window == nullptr) return;
    if (tooltip_window_ == nullptr) {
      tooltip_window_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                          WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_,
                                          nullptr, ::GetModuleHandleW(nullptr), nullptr);
      if (tooltip_window_ == nullptr) return;
      // Several lines: the tooltip tells the next run and the last one.
      send(tooltip_window_, TTM_SETMAXTIPWIDTH, 0, 600);
    }
    tooltips_[id] = text;
    std::wstring wide = to_wide(text);
    // Two tools: the control itself while it is enabled, and its rectangle on the main window,
    // which gets the mouse while the control is disabled.
    TTTOOLINFOW on_control{};
    on_control.cbSize = sizeof on_control;
    on_control.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    on_control.hwnd = window_;
    on_control.uId = reinterpret_cast<UINT_PTR>(entry->window);
    on_control.lpszText = wide.data();
    TTTOOLINFOW on_parent{};
    on_parent.cbSize = sizeof on_parent;
    on_parent.uFlags = TTF_SUBCLASS;
    on_parent.hwnd = window_;
    on_parent.uId = static_cast<UINT_PTR>(id);
    on_parent.lpszText = wide.data();
    tooltip_rect(*entry, on_parent.rect);
    send(tooltip_window_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&on_control));
    send(tooltip_window_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&on_parent));
    if (text.empty()) {
      tooltips_.erase(id);
      return;
    }
    send(tooltip_window_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&on_control));
    send(tooltip_window_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&on_parent));
  }

  Text tooltip(ControlId id) const override {
    auto it = tooltips_.find(id);
    return it != tooltips_.end() ? it->second : Text();
  }

  void set_context_menu(ControlId list, const std::vector<MenuEntry>& items,
                        std::function<void(int index)> chosen) override {
    if (entry_of(list, ControlKind::list_view) == nullptr) return;
    if (items.empty()) {
      menus_.erase(list);
      return;
    }
    menus_[list] = ListMenu{items, std::move(chosen)};
  }

  void open_folder(const std::string& path) override {
    {
      std::lock_guard lock(mutex_);
      if (shut_down_ && std::this_thread::get_id() != window_thread_) return;
    }
    const std::wstring folder = utf8_to_wide(path);
    if (folder.empty()) return;
    shell_open(folder);
  }

  // Shows a list view's context menu at a screen point (the list's corner for the keyboard's
  // menu key) and runs the chosen entry.
  void show_context_menu(HWND list_window, LPARAM at) {
    for (auto& [id, menu] : menus_) {
      const Entry* entry = entry_of(id);
      if (entry == nullptr || entry->window != list_window) continue;
      POINT point{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
      if (at == -1) {
        point = {0, 0};
        ::ClientToScreen(list_window, &point);
      }
      HMENU popup = ::CreatePopupMenu();
      if (popup == nullptr) return;
      // "&" before a letter makes it the entry's key; a checked entry shows its mark.
      for (std::size_t i = 0; i < menu.items.size(); ++i) {
        const MenuEntry& item = menu.items[i];
        ::AppendMenuW(popup, MF_STRING | (item.checked ? MF_CHECKED : MF_UNCHECKED), i + 1,
                      to_wide(item.text).c_str());
      }
      // A copy: the chosen entry may replace the menu.
      const std::function<void(int)> chosen = menu.chosen;
      const int command =
          static_cast<int>(::TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                            point.x, point.y, 0, window_, nullptr));
      ::DestroyMenu(popup);
      if (command > 0 && !closed_ && chosen) chosen(command - 1);
      return;
    }
  }

  // The main window's messages.
  LRESULT window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The frame's end paints the list even while an exchange is under way.
    if (message == WM_TIMER && wparam == kFrameTimer) {
      end_frame();
      return 0;
    }
    // A click or tick that reaches the window during an exchange (from a loop inside a move,
    // say) waits for its end like the rest of the input.
    if (waiting_ && (message == WM_COMMAND || message == WM_TIMER)) {
      MSG held{};
      held.hwnd = window;
      held.message = message;
      held.wParam = wparam;
      held.lParam = lparam;
      hold(held);
      return 0;
    }
    switch (message) {
      case WM_COMMAND:
        if (HIWORD(wparam) == BN_CLICKED && lparam != 0) {
          const ControlId id = static_cast<ControlId>(LOWORD(wparam)) - kWin32ControlIdBase;
          if (entry_of(id, ControlKind::button) != nullptr) fire(id);
        }
        return 0;
      case WM_TIMER:
        tick(static_cast<ControlId>(wparam));
        return 0;
      case WM_CONTEXTMENU:
        show_context_menu(reinterpret_cast<HWND>(wparam), lparam);
        return 0;
      case WM_NOTIFY:
        if (reinterpret_cast<const NMHDR*>(lparam)->code == LVN_GETDISPINFOW) {
          give_cell(*reinterpret_cast<NMLVDISPINFOW*>(lparam));
          return 0;
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
      case WM_CLOSE:
        // Close box, Alt+F4 and the session's end: the window goes away and run() returns. The
        // controls live on (hidden) until the backend ends, so a command still running reads
        // them as they were.
        close();
        return 0;
      case WM_QUERYENDSESSION:
        return TRUE;
      case WM_ENDSESSION:
        if (wparam != FALSE) close();
        return 0;
      case WM_ACTIVATE:
        // A box (or another program) takes the focus: it returns where it was.
        if (LOWORD(wparam) == WA_INACTIVE) {
          HWND focus = ::GetFocus();
          if (focus != nullptr && ::IsChild(window, focus)) had_focus_ = focus;
          return 0;
        }
        if (HIWORD(wparam) == 0) give_focus_back();
        return 0;
      case WM_SETFOCUS:
        give_focus_back();
        return 0;
      case WM_SETTINGCHANGE:
      case WM_SYSCOLORCHANGE:
        for (const auto& [id, entry] : controls_) {
          if (entry.kind != ControlKind::list_view || entry.window == nullptr) continue;
          if (message == WM_SYSCOLORCHANGE) send(entry.window, message, wparam, lparam);
          colour_list(entry.window);
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
      case WM_DPICHANGED: {
        dpi_ = HIWORD(wparam);
        make_font();
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                       suggested->right - suggested->left, suggested->bottom - suggested->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        for (auto& [id, entry] : controls_) {
          if (entry.window != nullptr) place(entry);
        }
        refresh_tooltip_rects();
        return 0;
      }
      default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
  }

 private:
  struct Entry {
    ControlKind kind;
    Rect rect;    // in pixels at 96 DPI
    HWND window;  // null for the timer; owned by the main window
    std::function<void()> handler;
    std::vector<int> columns;  // list view: column widths at 96 DPI
    int period;                // timer
    bool ticking;              // timer: its handler is running
    ListRows rows;             // list view: what its rows hold
  };

  struct ListMenu {
    std::vector<MenuEntry> items;
    std::function<void(int)> chosen;
  };

  // A control's rectangle in the main window's client area.
  void tooltip_rect(const Entry& entry, RECT& rect) const {
    ::GetWindowRect(entry.window, &rect);
    ::MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&rect), 2);
  }

  // The rectangles of the main window's tools follow their controls (a DPI change moves them).
  void refresh_tooltip_rects() {
    if (tooltip_window_ == nullptr) return;
    for (const auto& [id, text] : tooltips_) {
      const Entry* entry = entry_of(id);
      if (entry == nullptr || entry->window == nullptr) continue;
      TTTOOLINFOW tool{};
      tool.cbSize = sizeof tool;
      tool.hwnd = window_;
      tool.uId = static_cast<UINT_PTR>(id);
      tooltip_rect(*entry, tool.rect);
      send(tooltip_window_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Ui*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
    return self->window_message(window, message, wparam, lparam);
  }

  static void register_class() {
    static const bool registered = [] {
      HINSTANCE module = ::GetModuleHandleW(nullptr);
      // The program's icon is resource 1; a host without one (the tests) gets the system's.
      HICON icon = ::LoadIconW(module, MAKEINTRESOURCEW(1));
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = window_procedure;
      window_class.hInstance = module;
      window_class.hIcon = icon != nullptr ? icon : ::LoadIconW(nullptr, IDI_APPLICATION);
      window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
      window_class.hbrBackground =
          reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
      window_class.lpszClassName = kWin32WindowClass;
      return ::RegisterClassExW(&window_class) != 0;
    }();
    (void)registered;
  }

  static LPARAM as_lparam(const void* pointer) { return reinterpret_cast<LPARAM>(pointer); }

  static LRESULT send(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return ::SendMessageW(window, message, wparam, lparam);
  }

  static bool has_caption(ControlKind kind) {
    return kind == ControlKind::label || kind == ControlKind::edit ||
           kind == ControlKind::password_edit || kind == ControlKind::button;
  }

  int scale(int pixels) const { return scaled(pixels, dpi_); }

  HWND make_child(DWORD ex_style, const wchar_t* window_class, const wchar_t* text, DWORD style,
                  HMENU id) {
    HWND child = ::CreateWindowExW(ex_style, window_class, text, style, 0, 0, 0, 0, window_, id,
                                   ::GetModuleHandleW(nullptr), nullptr);
    if (child != nullptr && font_ != nullptr) send(child, WM_SETFONT, as_wparam(font_), FALSE);
    return child;
  }

  static WPARAM as_wparam(HFONT font) { return reinterpret_cast<WPARAM>(font); }

  // The system's message font at the window's DPI, given to every control.
  void make_font() {
    HFONT font = make_message_font(dpi_);
    if (font == nullptr) return;
    HFONT old = font_;
    font_ = font;
    for (const auto& [id, entry] : controls_) {
      if (entry.window != nullptr) send(entry.window, WM_SETFONT, as_wparam(font_), TRUE);
    }
    if (old != nullptr) ::DeleteObject(old);
  }

  // Puts a control at its rectangle at the window's DPI.
  void place(const Entry& entry) const {
    place_control(entry.window, entry.kind, entry.rect, entry.columns, dpi_);
  }

  // Keys and mouse input (but Alt+F4) and the ticks of the program's timers wait for the end of
  // an exchange.
  bool held_during_exchange(const MSG& message) const {
    if (message.message == WM_SYSKEYDOWN && message.wParam == VK_F4) return false;
    if (message.message == WM_TIMER) return message.hwnd == window_;
    return (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) ||
           (message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST);
  }

  // Keeps a message for after the exchange; a timer's ticks fold into one, as the system's do.
  void hold(const MSG& message) {
    if (message.message == WM_TIMER) {
      for (const MSG& held : held_) {
        if (held.message == WM_TIMER && held.hwnd == message.hwnd &&
            held.wParam == message.wParam) {
          return;
        }
      }
    }
    held_.push_back(message);
  }

  // One message through dialog navigation (Tab between controls), else the usual way. Enter in
  // an edit box with a button of its own runs that button, as a click would.
  void dispatch(MSG& message) {
    if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN && !closed_) {
      auto it = enter_buttons_.find(message.hwnd);
      if (it != enter_buttons_.end()) {
        const Entry* button = entry_of(it->second);
        if (button != nullptr && ::IsWindowEnabled(button->window)) fire(it->second);
        return;
      }
    }
    if (window_ != nullptr && !closed_ && ::IsDialogMessageW(window_, &message)) return;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }

  void pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        close();  // a request to end the thread's loop ends the window as a close does
        return;
      }
      dispatch(message);
    }
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    for (auto& [id, entry] : controls_) {
      if (entry.kind == ControlKind::timer) {
        ::KillTimer(window_, static_cast<UINT_PTR>(id));
        entry.period = 0;
      }
    }
    ::ShowWindow(window_, SW_HIDE);
    // Boxes open on this thread (inside one another, maybe) close with the window.
    for (const MessageStyle style : window_boxes_) {
      press_closing_button(::GetCurrentThreadId(), style);
    }
    ::PostMessageW(window_, WM_NULL, 0, 0);  // wakes run()'s wait
  }

  // Puts the focus back on the control that had it before the window lost it, or on the first
  // control of the Tab order.
  void give_focus_back() {
    HWND target = had_focus_;
    if (target == nullptr || !::IsChild(window_, target) || !::IsWindowEnabled(target) ||
        !::IsWindowVisible(target)) {
      target = first_focus_;
    }
    if (target != nullptr) ::SetFocus(target);
  }

  // Runs a button's handler; a copy, since the handler may rebind its event.
  void fire(ControlId id) {
    const Entry* entry = entry_of(id);
    if (entry == nullptr || closed_) return;
    if (std::function<void()> handler = entry->handler) handler();
  }

  // A timer's tick; one that falls due while the handler runs (inside its pauses) is dropped.
  void tick(ControlId id) {
    Entry* entry = entry_of(id, ControlKind::timer);
    if (entry == nullptr || entry->ticking || closed_) return;
    std::function<void()> handler = entry->handler;
    if (!handler) return;
    entry->ticking = true;
    handler();
    entry->ticking = false;
  }

  // Ends the worker side: open worker boxes are answered with cancel and closed, later ones
  // answer cancel at once, and the worker threads are waited for.
  void shut_down() {
    {
      std::lock_guard lock(mutex_);
      shut_down_ = true;
    }
    worker_boxes_.close_all();
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (std::thread& thread : threads) thread.join();
  }

  // A catalogue fills the list row by row with process_events after each: the list is painted
  // at the screen's pace, once a frame, not once a row (a list view redrawn for every row, its
  // scroll bar included, takes longer than the row itself). Its first change turns its drawing
  // off for a frame; the frame's end turns it on and paints whatever arrived meanwhile.
  void pace_painting(HWND view) {
    if (paused_list_ != nullptr || window_ == nullptr || !::IsWindowVisible(view)) return;
    if (::SetTimer(window_, kFrameTimer, kFrameMs, nullptr) == 0) return;
    send(view, WM_SETREDRAW, FALSE, 0);
    paused_list_ = view;
  }

  void end_frame() {
    ::KillTimer(window_, kFrameTimer);
    HWND view = std::exchange(paused_list_, nullptr);
    if (view == nullptr) return;
    send(view, WM_SETREDRAW, TRUE, 0);
    ::RedrawWindow(view, nullptr, nullptr,
                   RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
  }

  // A list view that was made, or null.
  Entry* list_entry(ControlId list) {
    Entry* entry = entry_of(list, ControlKind::list_view);
    return entry != nullptr && entry->window != nullptr ? entry : nullptr;
  }
  const Entry* list_entry(ControlId list) const {
    const Entry* entry = entry_of(list, ControlKind::list_view);
    return entry != nullptr && entry->window != nullptr ? entry : nullptr;
  }

  // The text of a cell the list view is about to paint (or a reader of the screen asks for), cut
  // to the room it gives.
  void give_cell(NMLVDISPINFOW& info) const {
    LVITEMW& item = info.item;
    if ((item.mask & LVIF_TEXT) == 0 || item.pszText == nullptr || item.cchTextMax <= 0) return;
    item.pszText[0] = L'\0';
    for (const auto& [id, entry] : controls_) {
      if (entry.kind != ControlKind::list_view || entry.window != info.hdr.hwndFrom) continue;
      // Only the start of a long text: the whole would be converted at every paint.
      const std::wstring text = to_wide(shown_part(entry.rows.cell(item.iItem, item.iSubItem)));
      const std::size_t length =
          std::min(text.size(), static_cast<std::size_t>(item.cchTextMax) - 1);
      std::copy_n(text.data(), length, item.pszText);
      item.pszText[length] = L'\0';
      return;
    }
  }

  Entry* entry_of(ControlId id) {
    auto it = controls_.find(id);
    return it != controls_.end() ? &it->second : nullptr;
  }
  const Entry* entry_of(ControlId id) const {
    auto it = controls_.find(id);
    return it != controls_.end() ? &it->second : nullptr;
  }
  Entry* entry_of(ControlId id, ControlKind kind) {
    Entry* entry = entry_of(id);
    return entry != nullptr && entry->kind == kind ? entry : nullptr;
  }
  const Entry* entry_of(ControlId id, ControlKind kind) const {
    const Entry* entry = entry_of(id);
    return entry != nullptr && entry->kind == kind ? entry : nullptr;
  }
  // Moves each label to just before the control it names in the window order.
  void place_labels() {
    for (const auto& [named, caption] : labels_) {
      HWND before = ::GetWindow(named, GW_HWNDPREV);
      if (before == caption) continue;
      ::SetWindowPos(caption, before != nullptr ? before : HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }

  HWND window_of(ControlId id, ControlKind kind) const {
    const Entry* entry = entry_of(id, kind);
    return entry != nullptr ? entry->window : nullptr;
  }

  HWND window_ = nullptr;
  HWND tooltip_window_ = nullptr;  // made with the first tooltip; owned by the main window
  std::map<ControlId, Text> tooltips_;
  std::map<ControlId, ListMenu> menus_;
  HFONT font_ = nullptr;
  int dpi_ = kDefaultDpi;
  int outer_width_ = 0;
  int outer_height_ = 0;
  // Read by workers (their abort check), written on the window's thread.
  std::atomic<bool> closed_{false};
  std::map<ControlId, Entry> controls_;
  std::thread::id window_thread_;
  std::vector<MessageStyle> window_boxes_;   // the boxes open on the window's thread
  HWND first_focus_ = nullptr;               // holds the caret when the window shows
  HWND had_focus_ = nullptr;                 // had the focus when the window last lost it
  HWND paused_list_ = nullptr;               // the list drawn at the end of this frame
  std::map<HWND, ControlId> enter_buttons_;  // edit box -> the button Enter runs
  std::map<HWND, HWND> labels_;              // control -> the label that names it
  HANDLE exchange_done_ = nullptr;           // set by the worker when an exchange has ended
  std::unique_ptr<ExchangeWorker> exchange_worker_;
  std::unique_ptr<ScopedExchangeWait> exchange_wait_;
  bool waiting_ = false;   // an exchange is under way (wait_for)
  std::vector<MSG> held_;  // input, clicks and ticks that came during it, in order

  WorkerBoxes worker_boxes_;

  std::mutex mutex_;  // guards the members below, shared with worker threads
  bool shut_down_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

std::unique_ptr<Ui> make_win32_ui() { return std::make_unique<Win32Ui>(); }

void set_win32_high_contrast_query(bool (*query)()) { g_high_contrast_query = query; }

std::unique_ptr<Ui> make_ui(int&, char**) {
  // The program's own mark while it runs, named in the setup: it asks for this copy to be
  // closed before it replaces or removes quillax.exe. Never closed here: Windows closes it when
  // the process has ended, after the window and the exchanges.
  ::CreateMutexW(nullptr, FALSE, L"Local\\quillax-running");
  return make_win32_ui();
}

}  // namespace quillax::platform
