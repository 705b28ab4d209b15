// The main window over the Win32 backend, under Wine on a virtual X display: the real window,
// its controls and message boxes, inspected and driven through Win32 calls.
// windows.h first: the system headers after it build on its definitions.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/startup.h"
#include "form/main_window.h"
#include "platform/codepage.h"
#include "platform/win32/win32_ui.h"
#include "support/win32_probe.h"
#include "support/window_conformance.h"

namespace quillax {
namespace {

using testing::win32::BoxView;
using testing::win32::find_box;
using testing::win32::press;
using testing::win32::RepeatUntil;
using testing::win32::window_text;

std::wstring wide(const Text& text) {
  const std::u16string u16 = platform::multibyte_to_wide(text, platform::kGbkCodePage);
  return std::wstring(u16.begin(), u16.end());
}

// The visible main window of `ui`'s kind on this thread other than `except`.
HWND find_main_window(HWND except = nullptr) {
  struct Search {
    HWND except;
    HWND found;
  } search{except, nullptr};
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM lparam) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lparam);
        wchar_t name[64] = {};
        ::GetClassNameW(window, name, 64);
        if (window != s->except && std::wstring(name) == platform::kWin32WindowClass &&
            ::IsWindowVisible(window)) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

RECT client_rect_of(HWND control) {
  RECT rect{};
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

class Win32WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::set_local_code_page(platform::kGbkCodePage);
    ui_ = platform::make_win32_ui().release();
    window_ = new MainWindow(*ui_);
    window_->create();
    window_->show();
    top_ = find_main_window();
    dpi_ = top_ != nullptr ? static_cast<int>(::GetDpiForWindow(top_)) : 96;
  }
  static void TearDownTestSuite() {
    delete window_;
    delete ui_;
  }
  void SetUp() override {
    ASSERT_NE(top_, nullptr);
    ticks_ = 0;
    window_->on_event(Control::Timer1, [] { ++ticks_; });
  }
  void TearDown() override { window_->set_timer_period(0); }

  // A real click, then long enough for the input to arrive and be handled.
  static void click(HWND button) {
    testing::win32::click(button);
    window_->pause_with_events(100);
  }

  // Keeps handling events until `done` holds, for at most a few seconds; true when it held.
  static bool wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) window_->pause_with_events(10);
    return done();
  }

  // Keys from the keyboard, as input: the window the system gives them to is the one that has
  // the focus.
  static void keys(const std::vector<WORD>& pressed) {
    std::vector<INPUT> input;
    for (const bool up : {false, true}) {
      for (const WORD key : pressed) {
        INPUT one{};
        one.type = INPUT_KEYBOARD;
        one.ki.wVk = key;
        one.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        input.push_back(one);
      }
    }
    ::SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
  }

  // Pixels at 96 DPI as the window shows them at its DPI.
  static int px(int pixels) { return ::MulDiv(pixels, dpi_, 96); }

  static HWND control(Control c) {
    return ::GetDlgItem(top_, platform::kWin32ControlIdBase + window_->id(c));
  }

  static platform::Ui* ui_;
  static MainWindow* window_;
  static HWND top_;
  static int dpi_;
  static int ticks_;
};

platform::Ui* Win32WindowTest::ui_ = nullptr;
MainWindow* Win32WindowTest::window_ = nullptr;
HWND Win32WindowTest::top_ = nullptr;
int Win32WindowTest::dpi_ = 96;
int Win32WindowTest::ticks_ = 0;

// The run's display scale: 96 DPI (100 %, the form's exact pixels) unless the run asks for
// another (QUILLAX_EXPECT_DPI, with the Wine prefix set to it); every place below scales with it.
TEST_F(Win32WindowTest, WindowIsAtTheScaleOfTheRun) {
  const char* expected = std::getenv("QUILLAX_EXPECT_DPI");
  EXPECT_EQ(dpi_, expected != nullptr ? std::atoi(expected) : 96);
}

// At start the caret is in 账号; Tab walks the controls as they read, left to right and top to
// bottom, and Shift+Tab walks back.
TEST_F(Win32WindowTest, KeyboardWalksTheFormInReadingOrder) {
  EXPECT_EQ(::GetFocus(), control(Control::Edit1));
  ::SetForegroundWindow(top_);
  const Control order[] = {Control::Edit2,   Control::Button1, Control::Combo1,  Control::Button2,
                           Control::Button3, Control::Edit3,   Control::Button4, Control::Button5,
                           Control::List1,   Control::Edit1};
  for (const Control next : order) {
    SCOPED_TRACE(static_cast<int>(next));
    keys({VK_TAB});
    EXPECT_TRUE(wait_for([next] { return ::GetFocus() == control(next); }));
  }
  keys({VK_SHIFT, VK_TAB});
  EXPECT_TRUE(wait_for([] { return ::GetFocus() == control(Control::List1); }));
  keys({VK_SHIFT, VK_TAB});
  EXPECT_TRUE(wait_for([] { return ::GetFocus() == control(Control::Button5); }));
}

// Enter in 账号 or 密码 logs in, in the interval box it arms the timed update, as a click on the
// button would: not while the button is disabled.
TEST_F(Win32WindowTest, EnterInAnEditBoxRunsItsButton) {
  ::SetForegroundWindow(top_);
  std::vector<Control> ran;
  for (const Control button : {Control::Button1, Control::Button4}) {
    window_->on_event(button, [&ran, button] { ran.push_back(button); });
  }
  const std::vector<Control> want{Control::Button1, Control::Button1, Control::Button4};
  for (const Control edit : {Control::Edit1, Control::Edit2, Control::Edit3}) {
    ::SetFocus(control(edit));
    const std::size_t before = ran.size();
    keys({VK_RETURN});
    EXPECT_TRUE(wait_for([&] { return ran.size() > before; }));
  }
  EXPECT_EQ(ran, want);
  window_->set_enabled(Control::Button1, false);
  ::SetFocus(control(Control::Edit1));
  keys({VK_RETURN});
  window_->pause_with_events(200);
  window_->set_enabled(Control::Button1, true);
  EXPECT_EQ(ran, want);
  EXPECT_EQ(window_->text(Control::Edit1), Text());  // Enter types nothing
  window_->on_event(Control::Button1, {});
  window_->on_event(Control::Button4, {});
}

// A box belongs to the main window (so it can never hide behind it) whichever thread shows it;
// once answered, the caret is back in the control that had it.
TEST_F(Win32WindowTest, BoxesBelongToTheWindowAndGiveTheFocusBack) {
  for (const bool from_worker : {false, true}) {
    SCOPED_TRACE(from_worker ? "worker" : "window's thread");
    ::SetForegroundWindow(top_);
    HWND edit = control(Control::Edit3);
    ::SetFocus(edit);
    ASSERT_EQ(::GetFocus(), edit);
    std::atomic<DWORD> thread{from_worker ? 0 : ::GetCurrentThreadId()};
    HWND owner = nullptr;
    bool main_enabled = false;
    bool answered = false;
    // Answered once the box has held the activation for a while, as a seller would answer it:
    // on a display without a window manager, a box answered at once can still have its focus
    // events on the way, and the late ones hand the activation to the desktop instead.
    int held = 0;
    RepeatUntil answer([&] {
      const BoxView box = thread != 0 ? find_box(thread) : BoxView{};
      if (box.window == nullptr) return false;
      const bool active = ::GetForegroundWindow() == box.window && ::GetActiveWindow() != top_;
      held = active ? held + 1 : 0;
      if (held < 10) return false;
      owner = ::GetWindow(box.window, GW_OWNER);
      main_enabled = ::IsWindowEnabled(top_) != FALSE;
      press(box, IDOK);
      return answered = true;
    });
    if (from_worker) {
      std::thread worker([&] {
        thread = ::GetCurrentThreadId();
        window_->show_message(gbk("新版本发布"), gbk("公告"));
      });
      EXPECT_TRUE(wait_for([&] { return answered; }));
      worker.join();
    } else {
      window_->show_message(gbk("登录成功"), gbk("信息："));
    }
    EXPECT_EQ(owner, top_);
    EXPECT_EQ(main_enabled, from_worker);  // a worker's box leaves the window usable
    EXPECT_TRUE(wait_for([edit] { return ::GetFocus() == edit; }));
  }
}

// A screen reader names an edit box or a combo box after the label just before it in the window
// order; the list, which has no label, carries its name as its window text.
TEST_F(Win32WindowTest, EveryInputIsNamedForScreenReaders) {
  const struct {
    Control control;
    Control label;
    const wchar_t* name;
  } labelled[] = {
      {Control::Edit1, Control::Label1, L"账号："},
      {Control::Edit2, Control::Label2, L"密码："},
      {Control::Combo1, Control::Label3, L"供应："},
      {Control::Edit3, Control::Label4, L"定时更新间隔(分钟)："},
  };
  for (const auto& c : labelled) {
    SCOPED_TRACE(static_cast<int>(c.control));
    HWND before = ::GetWindow(control(c.control), GW_HWNDPREV);
    EXPECT_EQ(before, control(c.label));
    EXPECT_EQ(window_text(before), c.name);
  }
  EXPECT_TRUE(::GetWindowLongPtrW(control(Control::Edit2), GWL_STYLE) & ES_PASSWORD);
  EXPECT_EQ(window_text(control(Control::List1)), L"产品");
}

struct HugeBoxCase {
  const char* name;
  std::wstring title;
  std::wstring shown;     // what the box shows of it
  std::vector<WORD> key;  // answers on the window's thread; empty: from a worker, by press
  MessageButton want;
};

class Win32HugeBoxTest : public Win32WindowTest,
                         public ::testing::WithParamInterface<HugeBoxCase> {};

// A long announcement title (a word longer than any line, Chinese without a space, line after
// line): the box stands centred on the window inside the screen's work area, the text scrolls
// inside it, at most 10 000 characters of it, the buttons in view, and the keys answer as ever;
// from the window's thread as from the worker's, whose box may never be activated.
TEST_P(Win32HugeBoxTest, FitsTheScreenAndKeysStillAnswer) {
  const HugeBoxCase& c = GetParam();
  const bool from_worker = c.key.empty();
  RECT frame{};
  RECT work{};
  BoxView seen;
  bool buttons_in_view = true;
  bool scrolls = false;
  std::atomic<DWORD> thread{from_worker ? 0 : ::GetCurrentThreadId()};
  bool answered = false;
  int settled = 0;
  RepeatUntil answer([&] {
    const BoxView box = thread != 0 ? find_box(thread) : BoxView{};
    if (box.window == nullptr) return false;
    RECT now{};
    ::GetWindowRect(box.window, &now);
    // Looked at once the box has stayed where it is for a while.
    settled = ::EqualRect(&now, &frame) ? settled + 1 : 0;
    frame = now;
    if (settled < 5) return false;
    seen = box;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(box.window, MONITOR_DEFAULTTONEAREST), &monitor);
    work = monitor.rcWork;
    RECT client{};
    ::GetClientRect(box.window, &client);
    for (const int id : box.buttons) {
      RECT place{};
      ::GetWindowRect(::GetDlgItem(box.window, id), &place);
      ::MapWindowPoints(nullptr, box.window, reinterpret_cast<POINT*>(&place), 2);
      buttons_in_view = buttons_in_view && place.left >= 0 && place.top >= 0 &&
                        place.right <= client.right && place.bottom <= client.bottom;
    }
    for (HWND child = ::GetWindow(box.window, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
      SCROLLINFO bar{};
      bar.cbSize = sizeof bar;
      bar.fMask = SIF_RANGE | SIF_PAGE;
      if (::IsWindowVisible(child) && (::GetWindowLongPtrW(child, GWL_STYLE) & WS_VSCROLL) &&
          ::GetScrollInfo(child, SB_VERT, &bar)) {
        scrolls = bar.nMax >= static_cast<int>(bar.nPage);
      }
    }
    if (from_worker) {
      press(box, c.want == MessageButton::yes ? IDYES : IDNO);
    } else {
      ::SetForegroundWindow(box.window);
      keys(c.key);
    }
    return answered = true;
  });
  Text title = platform::wide_to_multibyte(
      std::u16string_view(reinterpret_cast<const char16_t*>(c.title.data()), c.title.size()),
      platform::kGbkCodePage);
  if (from_worker) {
    std::atomic<MessageButton> got{MessageButton::cancel};
    std::thread worker([&] {
      thread = ::GetCurrentThreadId();
      got = window_->show_message(title, gbk("公告"), MessageStyle::yes_no);
    });
    EXPECT_TRUE(wait_for([&] { return answered; }));
    worker.join();
    EXPECT_EQ(got.load(), c.want);
  } else {
    EXPECT_EQ(window_->show_message(title, gbk("公告"), MessageStyle::yes_no), c.want);
  }
  EXPECT_GE(frame.left, work.left);
  EXPECT_GE(frame.top, work.top);
  EXPECT_LE(frame.right, work.right);
  EXPECT_LE(frame.bottom, work.bottom);
  // The window stands centred on the screen: a box centred on it, clamped into the work area.
  RECT owner{};
  ::GetWindowRect(top_, &owner);
  const auto centred = [](LONG low, LONG high, LONG want, LONG work_low, LONG work_high) {
    const LONG size = high - low;
    const LONG at = std::clamp(want - size / 2, work_low, work_high - size);
    return std::abs(low - at) <= 2;
  };
  EXPECT_TRUE(
      centred(frame.left, frame.right, (owner.left + owner.right) / 2, work.left, work.right));
  EXPECT_TRUE(
      centred(frame.top, frame.bottom, (owner.top + owner.bottom) / 2, work.top, work.bottom));
  EXPECT_EQ(seen.caption, L"公告");
  EXPECT_EQ(seen.text, c.shown);
  EXPECT_EQ(seen.buttons, (std::vector<int>{IDYES, IDNO}));
  EXPECT_TRUE(buttons_in_view);
  EXPECT_TRUE(scrolls);
}

std::wstring repeated(const std::wstring& piece, int times) {
  std::wstring all;
  for (int i = 0; i < times; ++i) all += piece;
  return all;
}

std::wstring letters(std::size_t count) {
  std::wstring all;
  for (std::size_t i = 0; i < count; ++i) all += static_cast<wchar_t>(L'a' + i % 26);
  return all;
}

INSTANTIATE_TEST_SUITE_P(Keys, Win32HugeBoxTest,
                         ::testing::Values(HugeBoxCase{"ChineseAnsweredY",
                                                       repeated(L"新版本发布", 2000),
                                                       repeated(L"新版本发布", 2000),
                                                       {'Y'},
                                                       MessageButton::yes},
                                           HugeBoxCase{"ChineseAnsweredN",
                                                       repeated(L"新版本发布", 2000),
                                                       repeated(L"新版本发布", 2000),
                                                       {'N'},
                                                       MessageButton::no},
                                           HugeBoxCase{"OneLongWordAnsweredEnter",
                                                       std::wstring(10000, L'x'),
                                                       std::wstring(10000, L'x'),
                                                       {VK_RETURN},
                                                       MessageButton::yes},
                                           HugeBoxCase{"ALongerWordFromTheWorker",
                                                       letters(10240),
                                                       letters(10000) + L"…",
                                                       {},
                                                       MessageButton::yes},
                                           HugeBoxCase{"ThreeHundredLines",
                                                       repeated(L"公\n", 300),
                                                       repeated(L"公\r\n", 300),
                                                       {VK_RETURN},
                                                       MessageButton::yes}),
                         [](const ::testing::TestParamInfo<HugeBoxCase>& param) {
                           return param.param.name;
                         });

// The list keeps its white background under ordinary colours; under high contrast it takes the
// system's window colours, and goes back when high contrast ends.
bool g_high_contrast = false;

TEST_F(Win32WindowTest, ListFollowsHighContrast) {
  HWND list = control(Control::List1);
  const int roles[] = {COLOR_WINDOW, COLOR_WINDOWTEXT};
  const COLORREF before[] = {::GetSysColor(COLOR_WINDOW), ::GetSysColor(COLOR_WINDOWTEXT)};
  const COLORREF scheme[] = {RGB(0, 0, 0), RGB(255, 255, 0)};  // a high-contrast scheme's
  ::SetSysColors(2, roles, scheme);
  window_->process_events();
  const auto colours = [list] {
    return std::vector<COLORREF>{
        static_cast<COLORREF>(::SendMessageW(list, LVM_GETBKCOLOR, 0, 0)),
        static_cast<COLORREF>(::SendMessageW(list, LVM_GETTEXTBKCOLOR, 0, 0)),
        static_cast<COLORREF>(::SendMessageW(list, LVM_GETTEXTCOLOR, 0, 0))};
  };
  const std::vector<COLORREF> designed{RGB(255, 255, 255), RGB(255, 255, 255), RGB(0, 0, 0)};
  EXPECT_EQ(colours(), designed);

  platform::set_win32_high_contrast_query([] { return g_high_contrast; });
  g_high_contrast = true;
  ::SendMessageW(top_, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
  EXPECT_EQ(colours(), (std::vector<COLORREF>{RGB(0, 0, 0), RGB(0, 0, 0), RGB(255, 255, 0)}));

  g_high_contrast = false;
  ::SendMessageW(top_, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
  EXPECT_EQ(colours(), designed);
  platform::set_win32_high_contrast_query(nullptr);
  ::SetSysColors(2, roles, before);
  window_->process_events();
}

// The manifest asks for the themed controls of common controls 6; only their buttons know
// BCM_GETIDEALSIZE.
TEST_F(Win32WindowTest, ControlsComeFromCommonControls6) {
  SIZE ideal{};
  EXPECT_TRUE(::SendMessageW(control(Control::Button1), BCM_GETIDEALSIZE, 0,
                             reinterpret_cast<LPARAM>(&ideal)));
  EXPECT_GT(ideal.cx, 0);
}

TEST_F(Win32WindowTest, WindowHasItsCaptionOuterSizeFixedFrameAndStandsCentred) {
  EXPECT_EQ(window_text(top_), L"Quillax上架助手1.2");
  RECT outer{};
  ::GetWindowRect(top_, &outer);
  EXPECT_EQ(outer.right - outer.left, px(320));
  EXPECT_EQ(outer.bottom - outer.top, px(350));
  const LONG_PTR style = ::GetWindowLongPtrW(top_, GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_NEAR((outer.left + outer.right) / 2, (work.left + work.right) / 2, 1);
  EXPECT_NEAR((outer.top + outer.bottom) / 2, (work.top + work.bottom) / 2, 1);
}

TEST_F(Win32WindowTest, EveryControlStandsAtItsPlaceWithItsTextAndTheMessageFont) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  for (const ControlSpec& entry : main_form().controls) {
    if (entry.kind == platform::ControlKind::timer) continue;
    SCOPED_TRACE(static_cast<int>(entry.control));
    HWND widget = control(entry.control);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(::IsWindowVisible(widget));
    const RECT place = client_rect_of(widget);
    EXPECT_EQ(place.left, px(entry.rect.left));
    EXPECT_EQ(place.top, px(entry.rect.top));
    EXPECT_EQ(place.right - place.left, px(entry.rect.width));
    EXPECT_EQ(place.bottom - place.top, px(entry.rect.height));
    if (entry.kind != platform::ControlKind::combo_box &&
        entry.kind != platform::ControlKind::list_view) {
      EXPECT_EQ(window_text(widget), wide(entry.text));
    }
    LOGFONTW font{};
    ASSERT_NE(::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(widget, WM_GETFONT, 0, 0)),
                           sizeof font, &font),
              0);
    EXPECT_EQ(std::wstring(font.lfFaceName), std::wstring(metrics.lfMessageFont.lfFaceName));
    EXPECT_EQ(font.lfHeight, metrics.lfMessageFont.lfHeight);
  }
  EXPECT_EQ(window_text(control(Control::Label4)), L"定时更新间隔(分钟)：");
  EXPECT_EQ(window_text(control(Control::Edit3)), L"90");
  EXPECT_EQ(window_->timer_period(), 0);  // 时钟1 idle until the timed update is armed
}

TEST_F(Win32WindowTest, ComboBoxIsADropDownListReachingDownAbout160Pixels) {
  HWND combo = control(Control::Combo1);
  EXPECT_EQ(::GetWindowLongPtrW(combo, GWL_STYLE) & 3, CBS_DROPDOWNLIST);
  for (int i = 0; i < 20; ++i) window_->combo_add("x", i);
  ::SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(::GetComboBoxInfo(combo, &info));
  RECT box{};
  RECT list{};
  ::GetWindowRect(combo, &box);
  ::GetWindowRect(info.hwndList, &list);
  ::SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
  ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  // The window is made 160 pixels tall with the list's integral height off; Wine's list then
  // stops a few pixels short of that (or one past it at 150 %), Windows' at it.
  EXPECT_LE(list.bottom - box.top, px(160) + 1);
  EXPECT_GE(list.bottom - box.top, px(160) - px(20));
}

TEST_F(Win32WindowTest, ListViewIsAReportWithGridDraggableHeadersAndFirstCellSelection) {
  HWND list = control(Control::List1);
  EXPECT_EQ(::GetWindowLongPtrW(list, GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);
  const LRESULT extended = ::SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
  EXPECT_TRUE(extended & LVS_EX_GRIDLINES);
  EXPECT_TRUE(extended & LVS_EX_HEADERDRAGDROP);
  EXPECT_FALSE(extended & LVS_EX_FULLROWSELECT);
  EXPECT_EQ(::SendMessageW(list, LVM_GETBKCOLOR, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(::SendMessageW(list, LVM_GETTEXTBKCOLOR, 0, 0), RGB(255, 255, 255));
  const wchar_t* const headers[] = {L"No", L"产品名称", L"状态"};
  const int widths[] = {30, 200, 50};
  HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
  EXPECT_EQ(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 3);
  for (int column = 0; column < 3; ++column) {
    wchar_t text[32] = {};
    LVCOLUMNW info{};
    info.mask = LVCF_TEXT | LVCF_FMT;
    info.pszText = text;
    info.cchTextMax = 32;
    ASSERT_TRUE(::SendMessageW(list, LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&info)));
    EXPECT_EQ(std::wstring(text), headers[column]);
    EXPECT_EQ(info.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
    EXPECT_EQ(::SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0), px(widths[column]));
  }
}

TEST_F(Win32WindowTest, PasswordBoxShowsAsterisks) {
  HWND edit = control(Control::Edit2);
  EXPECT_TRUE(::GetWindowLongPtrW(edit, GWL_STYLE) & ES_PASSWORD);
  EXPECT_EQ(::SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0), L'*');
  for (const wchar_t c : std::wstring(L"pw1!")) ::SendMessageW(edit, WM_CHAR, c, 0);
  EXPECT_EQ(window_->text(Control::Edit2), Text("pw1!"));
  window_->set_text(Control::Edit2, "");
}

TEST_F(Win32WindowTest, TooltipAndListMenuBehaveAsTheOtherBackends) {
  for (const std::string& failure : testing::check_tooltip_and_menu(*window_)) {
    ADD_FAILURE() << failure;
  }
  // The disabled button's tooltip lives on the main window too, where the mouse goes then.
  window_->set_enabled(Control::Button4, false);
  window_->set_tooltip(Control::Button4, gbk("下次运行：2026-12-13 05:00"));
  HWND tips = ::FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr);
  HWND owned_tips = nullptr;
  for (; tips != nullptr; tips = ::FindWindowExW(nullptr, tips, TOOLTIPS_CLASSW, nullptr)) {
    if (::GetWindow(tips, GW_OWNER) == ::GetAncestor(control(Control::Button4), GA_ROOT)) {
      owned_tips = tips;
    }
  }
  ASSERT_NE(owned_tips, nullptr);
  EXPECT_EQ(::SendMessageW(owned_tips, TTM_GETTOOLCOUNT, 0, 0), 2);
  window_->set_tooltip(Control::Button4, {});
  EXPECT_EQ(::SendMessageW(owned_tips, TTM_GETTOOLCOUNT, 0, 0), 0);
  window_->set_enabled(Control::Button4, true);
}

TEST_F(Win32WindowTest, TheListsContextMenuShowsItsEntriesAndRunsTheChosenOne) {
  std::vector<int> chosen;
  // The pointer away from where the menu shows: resting on an entry, it would pick that one.
  ::SetCursorPos(0, 0);
  // Shown unchecked, the second entry is chosen by the arrow keys and Enter; shown checked, the
  // last entry by its key R.
  for (const bool checked : {false, true}) {
    SCOPED_TRACE(checked ? "checked" : "unchecked");
    window_->set_list_menu({gbk("打开上架记录"), gbk("打开日志"),
                            platform::MenuEntry(gbk("开机后自动恢复定时更新(&R)"), checked)},
                           [&chosen](int index) { chosen.push_back(index); });
    // The keyboard answers the menu once it shows. Without a menu after 10 s the window's mode
    // is cancelled, so the test fails instead of waiting for ever.
    std::atomic<int> entries{-1};
    std::atomic<UINT> last_state{0};
    std::atomic<UINT> second_state{0};
    std::wstring last_text;
    std::thread keyboard([&, checked] {
      for (int tries = 0; tries < 200; ++tries) {
        HWND menu = ::FindWindowW(L"#32768", nullptr);
        if (menu != nullptr && ::IsWindowVisible(menu)) {
          HMENU items = reinterpret_cast<HMENU>(::SendMessageW(menu, MN_GETHMENU, 0, 0));
          entries = ::GetMenuItemCount(items);
          second_state = ::GetMenuState(items, 1, MF_BYPOSITION);
          last_state = ::GetMenuState(items, 2, MF_BYPOSITION);
          wchar_t text[64] = {};
          ::GetMenuStringW(items, 2, text, 64, MF_BYPOSITION);
          last_text = text;
          const std::vector<WPARAM> keys =
              checked ? std::vector<WPARAM>{'R'} : std::vector<WPARAM>{VK_DOWN, VK_DOWN, VK_RETURN};
          for (const WPARAM key : keys) {
            ::PostMessageW(menu, WM_KEYDOWN, key, 0);
            ::Sleep(50);
          }
          return;
        }
        ::Sleep(50);
      }
      ::PostMessageW(top_, WM_CANCELMODE, 0, 0);
    });
    // As a right click on the list sends it: the list hands it on to the window.
    HWND list = control(Control::List1);
    POINT at{20, 40};
    ::ClientToScreen(list, &at);
    ::SendMessageW(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), MAKELPARAM(at.x, at.y));
    keyboard.join();
    EXPECT_EQ(entries.load(), 3);
    EXPECT_EQ(second_state.load() & MF_CHECKED, 0u);
    EXPECT_EQ((last_state.load() & MF_CHECKED) != 0, checked);
    EXPECT_EQ(last_text, L"开机后自动恢复定时更新(&R)");
  }
  EXPECT_EQ(chosen, (std::vector<int>{1, 2}));
  window_->set_list_menu({}, {});
}

// Counts the paints a window gets.
LRESULT CALLBACK count_paints(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                              DWORD_PTR counter) {
  if (message == WM_PAINT) ++*reinterpret_cast<int*>(counter);
  return ::DefSubclassProc(window, message, wparam, lparam);
}

// A catalogue fills the list row by row with events handled after each: the list is painted
// once a frame, not once a row, and the frame after a change paints it.
TEST_F(Win32WindowTest, FillingTheListPaintsOncePerFrameNotPerRow) {
  HWND list = control(Control::List1);
  int paints = 0;
  ASSERT_TRUE(::SetWindowSubclass(list, count_paints, 1, reinterpret_cast<DWORD_PTR>(&paints)));
  window_->list_clear();
  window_->pause_with_events(100);  // that frame has ended

  // A change turns the list's drawing off until the frame's end: a row added in view leaves
  // nothing marked for painting yet, where a list painted once a row would mark the row.
  const int first = window_->list_add_row();
  window_->list_set_cell(first, 1, gbk("号卡 0"));
  EXPECT_FALSE(::GetUpdateRect(list, nullptr, FALSE));
  const int before_frame_end = paints;
  EXPECT_TRUE(wait_for([&] { return paints > before_frame_end; }));

  constexpr int kRows = 2000;
  paints = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 1; i < kRows; ++i) {
    const int row = window_->list_add_row();
    window_->list_set_cell(row, 1, gbk("号卡 " + std::to_string(i)));
    window_->process_events();
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
  // At most one paint a frame (16 ms; twice that allowed), however slowly the rows came.
  EXPECT_LE(paints, 2 * elapsed / 16 + 2) << elapsed << " ms";
  EXPECT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), kRows);
  // The frame after the last change paints it.
  const int painted = paints;
  window_->list_set_cell(0, 2, "null");
  EXPECT_TRUE(wait_for([&] { return paints > painted; }));
  ::RemoveWindowSubclass(list, count_paints, 1);
  window_->list_clear();
}

TEST_F(Win32WindowTest, ControlOperationsBehaveAsTheOtherBackends) {
  for (const std::string& failure : testing::check_control_operations(*window_)) {
    ADD_FAILURE() << failure;
  }
  // What the list shows is the text; the row's value stays apart.
  HWND list = control(Control::List1);
  wchar_t cell[32] = {};
  LVITEMW item{};
  item.iSubItem = 1;
  item.pszText = cell;
  item.cchTextMax = 32;
  ::SendMessageW(list, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::wstring(cell), L"联通号卡");
  EXPECT_EQ(window_->list_value(0), 42);
  EXPECT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1);
  // A text longer than the room the asker gives is cut to it, never written past it.
  wchar_t small[5] = {L'#', L'#', L'#', L'#', L'#'};
  item.pszText = small;
  item.cchTextMax = 3;
  ::SendMessageW(list, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::wstring(small), L"联通");
  EXPECT_EQ(small[3], L'#');
  window_->list_clear();
  EXPECT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
  ::SendMessageW(control(Control::Combo1), CB_RESETCONTENT, 0, 0);
}

TEST_F(Win32WindowTest, ClickRunsTheBoundHandlerOnlyWhileEnabledAndBound) {
  int clicks = 0;
  window_->on_event(Control::Button2, [&clicks] { ++clicks; });
  HWND button = control(Control::Button2);
  click(button);
  EXPECT_EQ(clicks, 1);
  window_->set_enabled(Control::Button2, false);
  EXPECT_FALSE(::IsWindowEnabled(button));
  click(button);
  EXPECT_EQ(clicks, 1);
  window_->set_enabled(Control::Button2, true);
  window_->on_event(Control::Button2, {});
  click(button);
  EXPECT_EQ(clicks, 1);
}

struct BoxCase {
  const char* name;
  const char* caption;  // UTF-8; empty: none given
  MessageStyle style;
  int press;  // the button the test presses
  const wchar_t* want_caption;
  bool want_icon;
  std::vector<int> want_buttons;
  MessageButton want;
};

class Win32MessageBoxTest : public Win32WindowTest,
                            public ::testing::WithParamInterface<BoxCase> {};

TEST_P(Win32MessageBoxTest, OnTheWindowThreadIsOwnedModalAndTicksKeepComing) {
  const BoxCase& c = GetParam();
  window_->set_timer_period(10);
  BoxView seen;
  HWND owner = nullptr;
  bool main_enabled_meanwhile = true;
  RepeatUntil answer([&] {
    const BoxView box = find_box(::GetCurrentThreadId());
    if (box.window == nullptr || ticks_ == 0) return false;
    seen = box;
    owner = ::GetWindow(box.window, GW_OWNER);
    main_enabled_meanwhile = ::IsWindowEnabled(top_) != FALSE;
    press(box, c.press);
    return true;
  });
  // Markup and entities are text like any other.
  const Text text = gbk("店铺名称：<b>号卡</b>&lt;小店");
  const MessageButton got =
      window_->show_message(text, c.caption[0] != '\0' ? gbk(c.caption) : Text(), c.style);
  window_->set_timer_period(0);

  EXPECT_EQ(got, c.want);
  EXPECT_EQ(seen.caption, c.want_caption);
  EXPECT_EQ(seen.text, L"店铺名称：<b>号卡</b>&lt;小店");
  EXPECT_EQ(seen.has_icon, c.want_icon);
  EXPECT_EQ(seen.buttons, c.want_buttons);
  EXPECT_EQ(owner, top_);
  EXPECT_FALSE(main_enabled_meanwhile);
  EXPECT_TRUE(::IsWindowEnabled(top_));
  EXPECT_GT(ticks_, 0);
}

INSTANTIATE_TEST_SUITE_P(Styles, Win32MessageBoxTest,
                         ::testing::Values(BoxCase{"StopWithCaption",
                                                   "失败",
                                                   MessageStyle::stop,
                                                   IDOK,
                                                   L"失败",
                                                   true,
                                                   {IDOK},
                                                   MessageButton::ok},
                                           BoxCase{"PlainWithoutCaption",
                                                   "",
                                                   MessageStyle::plain,
                                                   IDOK,
                                                   L"信息：",
                                                   false,
                                                   {IDOK},
                                                   MessageButton::ok},
                                           BoxCase{"YesNoAnsweredYes",
                                                   "公告",
                                                   MessageStyle::yes_no,
                                                   IDYES,
                                                   L"公告",
                                                   false,
                                                   {IDYES, IDNO},
                                                   MessageButton::yes},
                                           BoxCase{"YesNoAnsweredNo",
                                                   "公告",
                                                   MessageStyle::yes_no,
                                                   IDNO,
                                                   L"公告",
                                                   false,
                                                   {IDYES, IDNO},
                                                   MessageButton::no}),
                         [](const ::testing::TestParamInfo<BoxCase>& param) {
                           return param.param.name;
                         });

TEST_F(Win32WindowTest, MessageFromAWorkerBlocksOnlyTheWorker) {
  std::atomic<int> answer{0};
  std::atomic<DWORD> worker_id{0};
  std::thread worker([&] {
    worker_id = ::GetCurrentThreadId();
    answer = static_cast<int>(
        window_->show_message(gbk("新版本发布"), gbk("公告"), MessageStyle::yes_no));
  });
  BoxView box;
  for (int i = 0; i < 1000 && box.window == nullptr; ++i) {
    window_->pause_with_events(10);
    if (worker_id != 0) box = find_box(worker_id);
  }
  ASSERT_NE(box.window, nullptr);
  EXPECT_EQ(box.caption, L"公告");
  EXPECT_EQ(box.text, L"新版本发布");
  EXPECT_EQ(::GetWindow(box.window, GW_OWNER), top_);

  // The window still takes clicks while the worker waits.
  EXPECT_TRUE(::IsWindowEnabled(top_));
  int clicks = 0;
  window_->on_event(Control::Button5, [&clicks] { ++clicks; });
  click(control(Control::Button5));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(answer.load(), 0);

  press(box, IDNO);
  worker.join();
  EXPECT_EQ(static_cast<MessageButton>(answer.load()), MessageButton::no);
  window_->on_event(Control::Button5, {});
}

TEST_F(Win32WindowTest, PauseLetsTimerTicksRunAndNeverReturnsEarly) {
  window_->set_timer_period(10);
  const auto start = std::chrono::steady_clock::now();
  window_->pause_with_events(150);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(150));
  EXPECT_GT(ticks_, 0);
}

TEST_F(Win32WindowTest, PauseOfZeroOrLessHandlesNothingAndProcessEventsHandlesWhatIsPending) {
  bool ran = false;
  RepeatUntil once([&ran] { return ran = true; }, 0);
  ::Sleep(20);  // the thread timer is due; only a message pump runs it
  window_->pause_with_events(0);
  window_->pause_with_events(-20);
  EXPECT_FALSE(ran);
  window_->process_events();
  EXPECT_TRUE(ran);
}

TEST_F(Win32WindowTest, IdleTimerNeverFires) {
  window_->set_timer_period(0);
  window_->pause_with_events(60);
  window_->set_timer_period(5);
  window_->set_timer_period(-1);
  EXPECT_EQ(window_->timer_period(), 0);
  window_->pause_with_events(60);
  EXPECT_EQ(ticks_, 0);
}

TEST_F(Win32WindowTest, TimerHandlerIsNeverNested) {
  EXPECT_EQ(testing::check_timer_never_nested(*window_), std::vector<std::string>{});
}

// A command under way when the window closes: as on the other backends, the pause it is in
// ends, no handler runs any more, and boxes answer cancel unseen. The command runs from a
// click inside the loop, as in the program.
TEST_F(Win32WindowTest, CloseDuringACommandEndsIt) {
  std::unique_ptr<platform::Ui> ui = platform::make_win32_ui();
  MainWindow window(*ui);
  window.create();
  window.show();
  HWND main = find_main_window(top_);
  ASSERT_NE(main, nullptr);
  std::vector<std::string> failures{"the check never ran"};
  window.on_event(Control::Button4,
                  [&] { failures = testing::check_close_during_a_command(window); });
  const int button = platform::kWin32ControlIdBase + window.id(Control::Button4);
  ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(main, button)));
  ui->run();
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_TRUE(window.closed());
  EXPECT_EQ(find_box(::GetCurrentThreadId()).window, nullptr);  // the box after the close
  EXPECT_EQ(find_main_window(top_), nullptr);
  ui.reset();
  EXPECT_TRUE(::IsWindowVisible(top_));  // the other window is untouched
}

// A box open on the window's thread when the window closes (a tick, the session's end) ends
// unanswered with it.
TEST_F(Win32WindowTest, CloseEndsABoxOpenOnTheWindowThread) {
  std::unique_ptr<platform::Ui> ui = platform::make_win32_ui();
  MainWindow window(*ui);
  window.create();
  window.show();
  bool closed_with_box = false;
  RepeatUntil close([&] {
    if (find_box(::GetCurrentThreadId()).window == nullptr) return false;
    closed_with_box = true;
    window.ui().close_window();
    return true;
  });
  // Should the close leave the box open, it is answered Yes after a while: the test fails
  // instead of waiting for ever.
  const auto give_up_at = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  RepeatUntil rescue([&] {
    const BoxView box = find_box(::GetCurrentThreadId());
    if (box.window == nullptr || std::chrono::steady_clock::now() < give_up_at) return false;
    press(box, IDYES);
    return true;
  });
  const MessageButton got = window.show_message(gbk("公告"), gbk("公告"), MessageStyle::yes_no);
  EXPECT_TRUE(closed_with_box);
  EXPECT_EQ(got, MessageButton::cancel);
  EXPECT_TRUE(window.closed());
  EXPECT_LT(std::chrono::steady_clock::now(), give_up_at);
  ui.reset();
}

// Close box, Alt+F4 and the session's end each close the window; the program then ends, the
// announcement's open box answers cancel, and the cookie jar is released.
using testing::win32::CloseWay;

class Win32CloseTest : public Win32WindowTest, public ::testing::WithParamInterface<CloseWay> {};

TEST_P(Win32CloseTest, ProgramEndsWhenTheWindowCloses) {
  std::unique_ptr<platform::Ui> ui = platform::make_win32_ui();
  ProcessState state;
  state.market.cookie_jar = "sid=abc";
  std::atomic<int> announcement_answer{0};
  std::atomic<DWORD> worker_id{0};
  Handlers handlers;
  handlers.announcement = [&](MainWindow& window, ProcessState&) {
    worker_id = ::GetCurrentThreadId();
    announcement_answer =
        static_cast<int>(window.show_message(gbk("公告"), gbk("公告"), MessageStyle::yes_no));
  };
  bool was_shown = false;
  RepeatUntil close([&] {
    HWND main = find_main_window(top_);
    if (main == nullptr || worker_id == 0 || find_box(worker_id).window == nullptr) return false;
    was_shown = true;
    testing::win32::close_by(main, GetParam());
    return true;
  });

  EXPECT_EQ(run_program(*ui, state, handlers), 0);
  EXPECT_TRUE(was_shown);
  EXPECT_EQ(static_cast<MessageButton>(announcement_answer.load()), MessageButton::cancel);
  EXPECT_TRUE(state.market.cookie_jar.empty());
  EXPECT_EQ(find_main_window(top_), nullptr);
  ui.reset();
  EXPECT_TRUE(::IsWindowVisible(top_));  // the other window is untouched
}

INSTANTIATE_TEST_SUITE_P(Ways, Win32CloseTest, ::testing::ValuesIn(testing::win32::kCloseWays),
                         [](const ::testing::TestParamInfo<CloseWay>& param) {
                           return param.param.name;
                         });

}  // namespace
}  // namespace quillax
