// The real Win32 window, under Wine, driven through login, products, release and the shop link
// against the demo marketplace that cmake/demo-markets runs on the Linux side; the program's own
// handlers run behind the buttons. The requests the server saw are compared with the Linux
// build's by cmake/demo-markets once this test has run.
// windows.h first: the system headers after it build on its definitions.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/journal.h"
#include "app/program_handlers.h"
#include "app/startup.h"
#include "form/main_window.h"
#include "journal/csv.h"
#include "journal/record.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/win32/win32_ui.h"
#include "support/win32_probe.h"

namespace quillax {
namespace {

using testing::win32::BoxView;
using testing::win32::find_box;
using testing::win32::press;
using testing::win32::RepeatUntil;

// The file a variable names, read whole; empty when unset or unreadable.
std::string file_named_by(const char* variable) {
  const char* path = std::getenv(variable);
  if (path == nullptr) return {};
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class Win32MarketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The demo marketplace's settings (NAME=VALUE lines). Wine 8 reaches the loopback by the
    // name localhost only; the server's certificate holds both names.
    const std::string settings = file_named_by("QUILLAX_DEMO_SETTINGS");
    ASSERT_FALSE(settings.empty()) << "QUILLAX_DEMO_SETTINGS names no settings file";
    std::size_t start = 0;
    while (start < settings.size()) {
      std::size_t end = settings.find('\n', start);
      if (end == std::string::npos) end = settings.size();
      std::string line = settings.substr(start, end - start);
      start = end + 1;
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      std::string value = line.substr(equals + 1);
      if (value.rfind("127.0.0.1:", 0) == 0) value = "localhost" + value.substr(9);
      ::_putenv_s(line.substr(0, equals).c_str(), value.c_str());
    }

    platform::set_local_code_page(platform::kGbkCodePage);
    ui_ = platform::make_win32_ui();
    window_ = std::make_unique<MainWindow>(*ui_);
    window_->create();
    // The program's record and log, in the prefix's LocalAppData known folder.
    journal_ = std::make_unique<Journal>(platform::system_files());
    journal_->open();
    const Handlers handlers = program_handlers(*journal_);
    const std::pair<Control, Handlers::Command> bindings[] = {
        {Control::Button1, handlers.button1}, {Control::Button2, handlers.button2},
        {Control::Button3, handlers.button3}, {Control::Button4, handlers.button4},
        {Control::Button5, handlers.button5}, {Control::Timer1, handlers.timer1}};
    for (const auto& [c, command] : bindings) {
      window_->on_event(c, [this, command] { command(*window_, state_); });
    }
    window_->show();
    top_ = ::FindWindowW(platform::kWin32WindowClass, nullptr);
    ASSERT_NE(top_, nullptr);
  }

  HWND control(Control c) const {
    return ::GetDlgItem(top_, platform::kWin32ControlIdBase + window_->id(c));
  }

  void type(Control c, const std::wstring& text) {
    for (const wchar_t ch : text) ::SendMessageW(control(c), WM_CHAR, ch, 0);
  }

  // Clicks a button and handles events until `done` holds (at most a minute).
  bool click_until(Control c, const std::function<bool()>& done) {
    testing::win32::click(control(c));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      window_->pause_with_events(20);
    }
    return true;
  }

  std::vector<std::wstring> column(int column) const {
    HWND list = control(Control::List1);
    std::vector<std::wstring> out;
    const int rows = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
      wchar_t cell[256] = {};
      LVITEMW item{};
      item.iSubItem = column;
      item.pszText = cell;
      item.cchTextMax = 256;
      ::SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
      out.emplace_back(cell);
    }
    return out;
  }

  std::unique_ptr<Journal> journal_;  // outlives the window
  std::unique_ptr<platform::Ui> ui_;
  std::unique_ptr<MainWindow> window_;
  ProcessState state_;
  HWND top_ = nullptr;
};

std::size_t count(const std::vector<std::wstring>& cells, const std::wstring& text) {
  std::size_t n = 0;
  for (const std::wstring& cell : cells) n += cell == text ? 1 : 0;
  return n;
}

TEST_F(Win32MarketTest, LoginProductsReleaseAndShopLink) {
  // Every box of the window's thread is noted and answered OK as soon as it shows.
  std::vector<BoxView> seen;
  RepeatUntil answer([&seen] {
    const BoxView box = find_box(::GetCurrentThreadId());
    if (box.window != nullptr && (seen.empty() || seen.back().window != box.window)) {
      seen.push_back(box);
      press(box, IDOK);
    }
    return false;
  });

  type(Control::Edit1, L"demo");
  type(Control::Edit2, L"demo123");
  ASSERT_TRUE(click_until(Control::Button1, [&] { return window_->combo_count() == 4; }));
  ASSERT_GE(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, L"登录成功");
  EXPECT_EQ(seen[0].text.rfind(L"尊敬的晴天号卡您好", 0), 0u) << seen[0].text.size();
  HWND suppliers = control(Control::Combo1);
  EXPECT_EQ(::SendMessageW(suppliers, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(testing::win32::window_text(suppliers), L"星河号卡");

  ASSERT_TRUE(click_until(Control::Button2, [&] { return window_->list_row_count() == 47; }));
  EXPECT_EQ(column(0).front(), L"1");
  EXPECT_EQ(column(0).back(), L"47");
  EXPECT_EQ(count(column(2), L"null"), 35u);

  // The month's record file in %LOCALAPPDATA%\Quillax\records (the prefix keeps it between
  // runs: only what this walk adds is looked at).
  platform::Files& files = platform::system_files();
  const std::string records = files.join(files.data_folder(), "records");
  EXPECT_NE(records.find("\\AppData\\Local\\Quillax\\records"), std::string::npos) << records;
  const std::string record_path = files.join(records, journal::month_file_name(files.now()));
  const long long before = std::max(files.file_size(record_path), 0LL);

  ASSERT_TRUE(click_until(Control::Button3, [&] { return seen.size() >= 2; }));
  EXPECT_EQ(seen[1].caption, L"信息：");
  EXPECT_EQ(seen[1].text, L"已全部上架");
  EXPECT_EQ(count(column(2), L"null"), 0u);
  EXPECT_EQ(count(column(2), L""), 0u);

  std::ifstream file(record_path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_GT(text.size(), static_cast<std::size_t>(before));
  ASSERT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
  EXPECT_EQ(journal::parse_csv(std::string_view(text).substr(3)).front(),
            journal::record_columns());
  std::string_view added(text);
  added.remove_prefix(static_cast<std::size_t>(before));
  auto rows = journal::parse_csv(added);
  if (before == 0) rows.erase(rows.begin());  // the header this walk's first line brought
  ASSERT_EQ(rows.size(), 35u);
  const std::vector<std::wstring> ids = column(2);
  std::size_t next_id = 0;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(row[1], "demo");
    EXPECT_EQ(row[2], "星河号卡");
    EXPECT_EQ(row[7], "手动");
    // The new id, as the list shows it (the rows released are those that were "null").
    while (next_id < ids.size() && std::to_wstring(std::atoll(row[6].c_str())) != ids[next_id]) {
      ++next_id;
    }
    EXPECT_LT(next_id, ids.size()) << row[6];
  }

  // The shop link goes to the browser through the shell; the prefix's browser is a stand-in
  // that notes the URL (cmake/wine-run).
  ASSERT_TRUE(click_until(Control::Button5, [&] { return seen.size() >= 3; }));
  EXPECT_EQ(seen[2].caption, L"获取店铺信息成功");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string opened;
  while (opened.empty() && std::chrono::steady_clock::now() < deadline) {
    window_->pause_with_events(50);
    opened = file_named_by("QUILLAX_OPENED_URLS");
  }
  EXPECT_EQ(opened.rfind("https://localhost:", 0), 0u) << opened;
  EXPECT_NE(opened.find("/qlx/#/minishop?share_id="), std::string::npos) << opened;
}

}  // namespace
}  // namespace quillax
