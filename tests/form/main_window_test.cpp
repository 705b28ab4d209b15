/*
 * Tests MainWindow over FakeUi. The tests cover how create builds each control of main_form
 * through the Ui seam, with its kind, place and text, as well as tab order, Enter bindings and
 * accessible names. They also cover show_message's caption default and truncation, open_url's
 * scheme filter, pause_with_events and the fake's timer. Each test makes its own FakeUi and
 * window. Tests that read controls call create first, while show_message, open_url and pause are
 * shown to work on a window that was never created. The shared checks from window_conformance
 * return a list of failure strings that is empty when all hold.
 */
#include "form/main_window.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "support/fake_ui.h"
#include "support/window_conformance.h"

namespace quillax {
namespace {

using platform::ControlKind;
using platform::Rect;
using testing::FakeUi;

TEST(MainForm, BuildsEveryControlThroughTheSeamAtItsPlaceWithItsText) {
  FakeUi ui;
  MainWindow window(ui);
  window.create();

  EXPECT_EQ(ui.caption(), gbk("Quillax上架助手1.2"));
  EXPECT_EQ(ui.outer_width(), 320);
  EXPECT_EQ(ui.outer_height(), 350);
  EXPECT_EQ(ui.control_count(), kControlCount);
  for (const ControlSpec& entry : main_form().controls) {
    // Traced by enum value so that a failing comparison names the control.
    SCOPED_TRACE(static_cast<int>(entry.control));
    const platform::ControlId id = window.id(entry.control);
    EXPECT_EQ(ui.kind(id), entry.kind);
    EXPECT_EQ(ui.rect(id), entry.rect);
    EXPECT_EQ(control_name(entry.control), entry.name);
    // Timers, combo boxes and list views skip the text comparison; their state is read through
    // timer_period, combo_selection and list_row_count below.
    if (entry.kind != ControlKind::timer && entry.kind != ControlKind::combo_box &&
        entry.kind != ControlKind::list_view) {
      EXPECT_EQ(window.text(entry.control), entry.text);
    }
  }
  EXPECT_EQ(ui.column_headers(window.id(Control::List1)),
            (std::vector<Text>{"No", gbk("产品名称"), gbk("状态")}));
  EXPECT_EQ(ui.column_widths(window.id(Control::List1)), (std::vector<int>{30, 200, 50}));

  // Spot checks of the places and texts the commands depend on.
  EXPECT_EQ(control_name(Control::Button4), gbk("按钮4"));
  EXPECT_EQ(control_name(Control::List1), gbk("超级列表框1"));
  EXPECT_EQ(ui.kind(window.id(Control::Edit2)), ControlKind::password_edit);
  EXPECT_EQ(window.text(Control::Edit3), "90");
  EXPECT_EQ(window.text(Control::Button3), gbk("上架"));
  EXPECT_EQ(ui.rect(window.id(Control::List1)), (Rect{10, 100, 290, 210}));
  // A freshly created window has its timer idle, no combo entry chosen (-1) and an empty list.
  EXPECT_EQ(window.timer_period(), 0);
  EXPECT_EQ(window.combo_selection(), -1);
  EXPECT_EQ(window.list_row_count(), 0);
}

// The keyboard is part of the form: Tab walks the controls in reading order, and Enter in an
// edit box runs the command that follows typing it.
TEST(MainForm, KeyboardFollowsTheReadingOrderAndEnterRunsTheNextCommand) {
  FakeUi ui;
  MainWindow window(ui);
  window.create();
  std::vector<platform::ControlId> want;
  for (const Control c :
       {Control::Edit1, Control::Edit2, Control::Button1, Control::Combo1, Control::Button2,
        Control::Button3, Control::Edit3, Control::Button4, Control::Button5, Control::List1}) {
    want.push_back(window.id(c));
  }
  // Labels and the timer take no focus, so only inputs, buttons and the list appear, in reading
  // order.
  EXPECT_EQ(ui.tab_order(), want);

  std::vector<Control> ran;
  for (const Control button : {Control::Button1, Control::Button4}) {
    window.on_event(button, [&ran, button] { ran.push_back(button); });
  }
  for (const Control edit : {Control::Edit1, Control::Edit2, Control::Edit3, Control::Combo1}) {
    // Enter in 账号 and 密码 runs Button1, in the interval box it runs Button4, and in the combo box
    // it runs nothing: three runs from four presses.
    ui.press_enter(window.id(edit));
  }
  EXPECT_EQ(ran, (std::vector<Control>{Control::Button1, Control::Button1, Control::Button4}));
}

// A screen reader reads each input out by the label before it, and the list by a name of the
// form's own.
TEST(MainForm, EveryInputIsNamedForScreenReaders) {
  FakeUi ui;
  MainWindow window(ui);
  window.create();
  const struct {
    Control control;
    Control label;
    Text name;
  } labelled[] = {
      {Control::Edit1, Control::Label1, gbk("账号：")},
      {Control::Edit2, Control::Label2, gbk("密码：")},
      {Control::Combo1, Control::Label3, gbk("供应：")},
      {Control::Edit3, Control::Label4, gbk("定时更新间隔(分钟)：")},
  };
  for (const auto& c : labelled) {
    SCOPED_TRACE(static_cast<int>(c.control));
    // Each input is tied to its label's control id and named by that label's text, colon included.
    EXPECT_EQ(ui.label_of(window.id(c.control)), window.id(c.label));
    EXPECT_EQ(ui.accessible_name(window.id(c.control)), c.name);
  }
  // The list has no label (id 0) but still carries a name of its own.
  EXPECT_EQ(ui.label_of(window.id(Control::List1)), 0);
  EXPECT_EQ(ui.accessible_name(window.id(Control::List1)), gbk("产品"));
}

TEST(MainForm, ControlOperationsOnTheInMemoryWindow) {
  FakeUi ui;
  MainWindow window(ui);
  window.create();
  // An empty vector means every shared check passed; otherwise each string names one that did not.
  EXPECT_EQ(testing::check_control_operations(window), std::vector<std::string>{});
}

TEST(MainForm, TooltipAndListMenuOnTheInMemoryWindow) {
  FakeUi ui;
  MainWindow window(ui);
  window.create();
  EXPECT_EQ(testing::check_tooltip_and_menu(window), std::vector<std::string>{});
  std::vector<int> chosen;
  window.set_list_menu({gbk("打开上架记录"), gbk("打开日志")},
                       [&chosen](int index) { chosen.push_back(index); });
  const platform::ControlId list = window.id(Control::List1);
  EXPECT_EQ(ui.context_menu(list), (std::vector<Text>{gbk("打开上架记录"), gbk("打开日志")}));
  ui.choose_context_item(list, 1);
  // Index 2 is past the two entries and must not reach the handler, so only 1 is recorded.
  ui.choose_context_item(list, 2);  // no such entry
  EXPECT_EQ(chosen, std::vector<int>{1});
}

TEST(MainForm, GbkLiteralsAreGbkBytes) {
  // Pins the exact bytes gbk must produce for a non-ASCII literal, and shows ASCII passes through
  // unchanged.
  EXPECT_EQ(gbk("信息："), "\xD0\xC5\xCF\xA2\xA3\xBA");
  EXPECT_EQ(default_message_caption(), gbk("信息："));
  EXPECT_EQ(gbk("abc"), "abc");
}

TEST(ShowMessage, PassesTextCaptionAndStyleAndDefaultsTheCaption) {
  FakeUi ui;
  MainWindow window(ui);
  window.create();
  // One queued answer, used by the yes/no box; the plain box after it still returns ok.
  ui.answer_next(MessageButton::yes);

  EXPECT_EQ(window.show_message(gbk("公告内容"), gbk("公告"), MessageStyle::yes_no),
            MessageButton::yes);
  EXPECT_EQ(window.show_message(gbk("已全部上架")), MessageButton::ok);
  // An empty caption falls back to default_message_caption, as an omitted caption does.
  window.show_message("x", {}, MessageStyle::stop);

  const auto shown = ui.messages();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].caption, gbk("公告"));
  EXPECT_EQ(shown[0].style, MessageStyle::yes_no);
  EXPECT_EQ(shown[1].text, gbk("已全部上架"));
  EXPECT_EQ(shown[1].caption, gbk("信息："));
  EXPECT_EQ(shown[1].style, MessageStyle::plain);
  EXPECT_EQ(shown[2].caption, gbk("信息："));
  EXPECT_EQ(shown[2].style, MessageStyle::stop);
  // These checks fix the enum's numeric values, so renumbering MessageStyle breaks them.
  EXPECT_EQ(static_cast<int>(MessageStyle::stop), 16);
  EXPECT_EQ(static_cast<int>(MessageStyle::yes_no), 4);
  EXPECT_EQ(static_cast<int>(MessageStyle::plain), 0);
}

TEST(ShowMessage, ShowsAtMostTenThousandCharactersNeverSplittingOne) {
  const Text ellipsis = gbk("…");
  const Text zhong = gbk("中");  // one double-byte character
  const Text ascii_max(kMaxMessageChars, 'a');
  struct Case {
    const char* name;
    Text text;
    Text want;
  };
  // The limit counts characters, not bytes, and a double-byte character is never split. Worked:
  // kMaxMessageChars-1 'a's, then 中, then "tail" make kMaxMessageChars+4 characters. The first
  // kMaxMessageChars of them end with the whole 中, and … follows.
  const Case cases[] = {
      {"short", gbk("尊敬的号卡小店您好"), gbk("尊敬的号卡小店您好")},
      {"exactly the limit", ascii_max, ascii_max},
      {"one over", ascii_max + "b", ascii_max + ellipsis},
      {"a double-byte character across the byte limit",
       Text(kMaxMessageChars - 1, 'a') + zhong + "tail",
       Text(kMaxMessageChars - 1, 'a') + zhong + ellipsis},
      {"double-byte characters only",
       [&] {
         Text t;
         for (std::size_t i = 0; i < kMaxMessageChars + 5; ++i) t += zhong;
         return t;
       }(),
       [&] {
         Text t;
         for (std::size_t i = 0; i < kMaxMessageChars; ++i) t += zhong;
         return t + ellipsis;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeUi ui;
    MainWindow window(ui);
    // There is no create here: show_message must work on a window that was never built.
    window.show_message(c.text, gbk("公告"), MessageStyle::yes_no);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, c.want);
    EXPECT_EQ(ui.messages()[0].caption, gbk("公告"));
  }
}

TEST(ShowMessage, AHugeTextReachesTheWindowBounded) {
  FakeUi ui;
  MainWindow window(ui);
  // 50 << 20 bytes of 'x'; what reaches the fake is kMaxMessageChars bytes plus the ellipsis, so
  // the cut happens before the text is handed on.
  const Text huge(std::size_t{50} << 20, 'x');  // a 50 MiB title
  window.show_message(huge);
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].text.size(), kMaxMessageChars + gbk("…").size());
}

TEST(CloseDuringACommand, TheInMemoryWindowKeepsTheContract) {
  FakeUi ui;
  MainWindow window(ui);
  window.create();
  window.show();
  EXPECT_EQ(testing::check_close_during_a_command(window), std::vector<std::string>{});
  // The conformance check closes the window in the middle of a command and then asks for a box;
  // none may appear.
  EXPECT_TRUE(ui.messages().empty());  // the box after the close never showed
}

TEST(OpenUrl, OpensOnlyWebUrls) {
  struct Case {
    const char* url;
    bool opened;
  };
  const Case cases[] = {
      {"http://shop.example/qlx/#/minishop?id=1", true},
      {"https://example.com", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"hTtP://x", true},
      {"", false},
      {"file:///etc/passwd", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {"httpx://example.com", false},
      {"http:/example.com", false},
      {" http://example.com", false},
      {"ftp://example.com", false},
      {"http", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    FakeUi ui;
    MainWindow window(ui);
    window.open_url(c.url);
    EXPECT_EQ(ui.opened_urls().size(), c.opened ? 1u : 0u);
    EXPECT_EQ(is_web_url(c.url), c.opened);
  }
}

TEST(PauseWithEvents, ZeroOrLessNeverReachesTheWindow) {
  FakeUi ui;
  MainWindow window(ui);
  // Zero and negative pauses return without asking the Ui to pause at all.
  window.pause_with_events(0);
  window.pause_with_events(-5);
  EXPECT_TRUE(ui.pauses().empty());
  window.pause_with_events(200);
  EXPECT_EQ(ui.pauses(), (std::vector<int>{200}));
}

TEST(FakeTimer, FiresOnePeriodAfterItIsSetAndNeverWhenIdle) {
  FakeUi ui;
  MainWindow window(ui);
  window.create();
  std::vector<long long> ticks;
  window.on_event(Control::Timer1, [&] { ticks.push_back(ui.now()); });

  // The fake clock starts at 0 and stands at 2000 when the period is set after these two idle
  // seconds.
  ui.advance(1000);
  EXPECT_TRUE(ticks.empty());  // idle from creation
  window.set_timer_period(0);
  ui.advance(1000);
  EXPECT_TRUE(ticks.empty());

  // The first tick comes one period after setting, at 2300, not at a multiple of 300 counted from
  // zero.
  window.set_timer_period(300);
  ui.advance(299);
  EXPECT_TRUE(ticks.empty());
  ui.advance(400);  // now 2699: ticks at 2300 and 2600
  EXPECT_EQ(ticks, (std::vector<long long>{2300, 2600}));

  // A negative period idles the timer as zero does, so the count stays at two.
  window.set_timer_period(-1);
  ui.advance(1000);
  EXPECT_EQ(ticks.size(), 2u);
}

TEST(FakeTimer, ATickDueWhileItsHandlerPausesIsSkipped) {
  FakeUi ui;
  MainWindow window(ui);
  window.create();
  std::vector<long long> ticks;
  // The handler's 250 ms pause is longer than the 100 ms period, so ticks due meanwhile are
  // dropped rather than queued or run nested.
  window.on_event(Control::Timer1, [&] {
    ticks.push_back(ui.now());
    window.pause_with_events(250);  // outlasts the period
  });
  window.set_timer_period(100);
  ui.advance(500);
  // Ticks at 100 (runs to 350; 200 and 300 skipped), 400 (runs to 650; 500 skipped).
  EXPECT_EQ(ticks, (std::vector<long long>{100, 400}));
}

}  // namespace
}  // namespace quillax
