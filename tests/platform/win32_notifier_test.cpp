// The notifier under Wine: the shell takes the icon, its balloon and its removal; the icon comes
// back after TaskbarCreated; a click shows the window; and the icon goes when the window closes
// (the program then ends its notifier) or the session ends (before any destructor may run).
// windows.h first: the system headers after it build on its definitions.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "form/main_window.h"
#include "platform/notifier.h"
#include "platform/win32/notifier_win32.h"
#include "platform/win32/win32_ui.h"
#include "support/win32_probe.h"

namespace quillax::platform {
namespace {

class Win32NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_win32_icon_recorder([this](const Win32IconCall& call) { calls_.push_back(call); });
    window_.create();
    window_.show();
    main_ = ::FindWindowW(kWin32WindowClass, nullptr);
    ASSERT_NE(main_, nullptr);
  }
  void TearDown() override { set_win32_icon_recorder({}); }

  // The calls of `operation` so far.
  std::vector<Win32IconCall> calls(const std::string& operation) const {
    std::vector<Win32IconCall> found;
    for (const Win32IconCall& call : calls_) {
      if (call.operation == operation) found.push_back(call);
    }
    return found;
  }

  static TrayIcon icon(const std::string& tooltip) {
    return {tooltip, {"显示窗口", "打开上架记录", "打开日志"}, {}};
  }

  std::vector<Win32IconCall> calls_;
  std::unique_ptr<Ui> ui_ = make_win32_ui();
  MainWindow window_{*ui_};
  HWND main_ = nullptr;
};

TEST_F(Win32NotifierTest, TheShellTakesTheIconItsBalloonAndItsRemovalWhenTheWindowCloses) {
  std::unique_ptr<Notifier> notifier = make_notifier();
  notifier->show_icon(icon("下次运行：2026-12-13 05:00\r\n上次运行：尚未运行"));
  ASSERT_EQ(calls("add").size(), 1u);
  EXPECT_TRUE(calls("add")[0].ok);
  EXPECT_EQ(calls("add")[0].tip, L"下次运行：2026-12-13 05:00\r\n上次运行：尚未运行");

  EXPECT_TRUE(notifier->notify(
      {"定时更新失败", "2026-12-13 05:00 星河号卡\n产品列表读取失败 (HTTP 503)", true}));
  EXPECT_TRUE(notifier->notify({"定时更新已恢复", "2026-12-13 05:01 星河号卡\n上架 2 个", false}));
  const std::vector<Win32IconCall> balloons = calls("balloon");
  ASSERT_EQ(balloons.size(), 2u);
  EXPECT_TRUE(balloons[0].ok);
  EXPECT_EQ(balloons[0].title, L"定时更新失败");
  EXPECT_EQ(balloons[0].text, L"2026-12-13 05:00 星河号卡\n产品列表读取失败 (HTTP 503)");
  EXPECT_TRUE(balloons[0].error_icon);
  EXPECT_TRUE(balloons[1].ok);
  EXPECT_EQ(balloons[1].title, L"定时更新已恢复");
  EXPECT_FALSE(balloons[1].error_icon);

  // A tooltip longer than the shell's field is cut to fit.
  notifier->show_icon(icon(std::string(300, 'x')));
  ASSERT_EQ(calls("tip").size(), 1u);
  EXPECT_TRUE(calls("tip")[0].ok);
  EXPECT_EQ(calls("tip")[0].tip, std::wstring(127, L'x'));

  // Explorer restarted: its notification area starts empty, and the icon goes back in.
  HWND icon_window = ::FindWindowW(kWin32IconWindowClass, nullptr);
  ASSERT_NE(icon_window, nullptr);
  NOTIFYICONDATAW gone{};
  gone.cbSize = sizeof gone;
  gone.hWnd = icon_window;
  gone.uID = 1;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &gone));
  ::SendMessageW(icon_window, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  ASSERT_EQ(calls("add").size(), 2u);
  EXPECT_TRUE(calls("add")[1].ok);

  // A click on the icon shows the hidden window.
  ::ShowWindow(main_, SW_HIDE);
  ::SendMessageW(icon_window, kWin32IconMessage, 0, MAKELPARAM(NIN_SELECT, 1));
  EXPECT_TRUE(::IsWindowVisible(main_));

  // Closed by the close box: the loop ends, and with it the program's notifier.
  testing::win32::close_by(main_, testing::win32::kCloseWays[0]);
  ui_->run();
  EXPECT_TRUE(window_.closed());
  EXPECT_TRUE(calls("delete").empty());
  notifier.reset();
  ASSERT_EQ(calls("delete").size(), 1u);
  EXPECT_TRUE(calls("delete")[0].ok);
}

TEST_F(Win32NotifierTest, TheSessionsEndTakesTheIconAway) {
  const std::unique_ptr<Notifier> notifier = make_notifier();
  notifier->show_icon(icon("下次运行：2026-12-13 05:00"));
  ASSERT_EQ(calls("add").size(), 1u);
  ASSERT_TRUE(calls("add")[0].ok);
  // The system asks every top-level window of the thread, then tells each the session ends.
  HWND icon_window = ::FindWindowW(kWin32IconWindowClass, nullptr);
  for (HWND window : {main_, icon_window}) ::SendMessageW(window, WM_QUERYENDSESSION, 0, 0);
  for (HWND window : {main_, icon_window}) ::SendMessageW(window, WM_ENDSESSION, TRUE, 0);
  ASSERT_EQ(calls("delete").size(), 1u);
  EXPECT_TRUE(calls("delete")[0].ok);
  // Gone once: the notifier's own end does not ask again.
  notifier->remove_icon();
  EXPECT_EQ(calls("delete").size(), 1u);
}

}  // namespace
}  // namespace quillax::platform
