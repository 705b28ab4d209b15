// The window with Chinese rows, then three message boxes one after the other, for an outside
// tool to find by caption, photograph and answer with the keyboard (win32_screenshot_test.sh):
// "登录成功" answered with Return, "公告" with Y and "确认" with N. Exits 0 when each box gave
// the answer its key stands for.
// windows.h first: the system headers after it build on its definitions.
// clang-format off
#include <windows.h>
// clang-format on

#include <cstdio>
#include <string>

#include "form/main_window.h"
#include "platform/codepage.h"
#include "platform/win32/win32_ui.h"

int main() {
  using quillax::gbk;
  using quillax::MessageButton;
  using quillax::MessageStyle;
  quillax::platform::set_local_code_page(quillax::platform::kGbkCodePage);
  std::unique_ptr<quillax::platform::Ui> ui = quillax::platform::make_win32_ui();
  quillax::MainWindow window(*ui);
  window.create();
  const char* const names[] = {"移动 138 靓号卡 39元套餐", "联通 大王卡 19元", "电信 星卡 29元",
                               "广电 192 号卡"};
  const char* const states[] = {"null", "已上架", "null", "12345"};
  for (int i = 0; i < 4; ++i) {
    const int row = window.list_add_row();
    window.list_set_cell(row, 0, std::to_string(i + 1));
    window.list_set_cell(row, 1, gbk(names[i]));
    window.list_set_cell(row, 2, gbk(states[i]));
    window.list_set_value(row, 1000 + i);
  }
  window.set_text(quillax::Control::Edit1, "shop001");
  window.combo_add(gbk("星河号卡"), 7);
  window.combo_select(0);
  window.show();
  // Off the centre to the left, so the boxes (centred on the screen) leave the rows in view.
  HWND main = ::FindWindowW(quillax::platform::kWin32WindowClass, nullptr);
  RECT place{};
  ::GetWindowRect(main, &place);
  ::SetWindowPos(main, nullptr, 40, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  window.process_events();

  const MessageButton login =
      window.show_message(gbk("尊敬的晴天号卡您好，欢迎使用！"), gbk("登录成功"));
  const MessageButton notice =
      window.show_message(gbk("新版本发布"), gbk("公告"), MessageStyle::yes_no);
  const MessageButton confirm =
      window.show_message(gbk("是否继续？"), gbk("确认"), MessageStyle::yes_no);
  std::printf("answers: %d %d %d\n", static_cast<int>(login), static_cast<int>(notice),
              static_cast<int>(confirm));
  const bool as_keyed =
      login == MessageButton::ok && notice == MessageButton::yes && confirm == MessageButton::no;
  return as_keyed ? 0 : 1;
}
