/*
 * Drives a MainWindow through its public calls and records each mismatch between what a control
 * reads back and what the check expects, so the same script can run against any Ui backend. Each
 * check function makes its own Checker, runs a fixed sequence of set and get calls, and returns
 * the collected failure lines; an empty vector means every check passed. The functions share no
 * state. Each one leaves the window as its header comment says, and check_close_during_a_command
 * closes the window for good.
 */
#include "support/window_conformance.h"

#include <algorithm>
#include <chrono>
#include <sstream>

namespace quillax::testing {
namespace {

// Keeps a readable line for each failed comparison instead of stopping at the first one, so one
// run reports every mismatch a backend has.
class Checker {
 public:
  // Compares with ==, so T and U need an operator== between them and each needs operator<< for the
  // failure line; a passing check records nothing.
  template <typename T, typename U>
  void equal(const char* what, const T& got, const U& want) {
    if (got == want) return;
    std::ostringstream line;
    line << what << ": got " << got << ", want " << want;
    failures_.push_back(line.str());
  }
  // Returns a copy of the lines, so the caller keeps them after the Checker is destroyed at the
  // end of each check function.
  std::vector<std::string> failures() const { return failures_; }

 private:
  std::vector<std::string> failures_;
};

}  // namespace

std::vector<std::string> check_tooltip_and_menu(MainWindow& window) {
  Checker check;
  // A two-line tooltip joined by CRLF and made of Chinese text through gbk, so the backend must
  // keep both the line break and the text unchanged when it is read back.
  const Text armed = gbk("下次运行：2026-12-13 05:00\r\n上次运行：尚未运行");
  window.set_tooltip(Control::Button4, armed);
  check.equal("tooltip", window.tooltip(Control::Button4), armed);
  // The tooltip is replaced while the button is disabled, to show that a disabled control still
  // accepts and reports a new tooltip.
  window.set_enabled(Control::Button4, false);
  const Text ran =
      gbk("下次运行：2026-12-13 06:30\r\n上次运行：2026-12-13 05:00，上架 3 个，失败 1 个");
  window.set_tooltip(Control::Button4, ran);
  check.equal("tooltip of the disabled button", window.tooltip(Control::Button4), ran);
  check.equal("still disabled", window.enabled(Control::Button4), false);
  // An empty Text removes the tooltip, and reading it back afterwards gives an empty Text.
  window.set_tooltip(Control::Button4, {});
  check.equal("tooltip removed", window.tooltip(Control::Button4), Text());
  // Enabled again so the button leaves this check in the state the next check expects.
  window.set_enabled(Control::Button4, true);

  // The row count is taken before the menus are set, so the check below can show that setting and
  // replacing the context menu adds or drops no rows.
  const int rows = window.list_row_count();
  // The handlers ignore the chosen index, because only the menu's effect on the list is checked.
  window.set_list_menu({gbk("打开上架记录"), gbk("打开日志")}, [](int) {});
  window.set_list_menu(
      {gbk("打开日志"), platform::MenuEntry(gbk("开机后自动恢复定时更新(&R)"), true)}, [](int) {});
  // An empty entry list and an empty handler remove the menu, so the list is left without one.
  window.set_list_menu({}, {});
  check.equal("rows after the menu", window.list_row_count(), rows);
  return check.failures();
}

std::vector<std::string> check_control_operations(MainWindow& window) {
  Checker check;

  // Combo box: nothing selected until asked, not even after the first entry.
  check.equal("empty combo selection", window.combo_selection(), -1);
  // Asking for the value at index 0 of an empty combo must give -1, the same answer as any index
  // out of range.
  check.equal("empty combo value", window.combo_value(0), -1);
  // One positive and one negative item value, so a backend that loses the sign, or that answers
  // with the position instead of the value, fails.
  window.combo_add(gbk("号卡供应甲"), 1001);
  window.combo_add(gbk("号卡供应乙"), -7);
  // Appending entries must not select the first one; the selection stays -1 until combo_select is
  // called.
  check.equal("selection after append", window.combo_selection(), -1);
  check.equal("combo count", window.combo_count(), 2);
  check.equal("combo text", window.combo_text(1), gbk("号卡供应乙"));
  check.equal("combo value 0", window.combo_value(0), 1001);
  check.equal("combo value 1", window.combo_value(1), -7);
  check.equal("combo value out of range", window.combo_value(2), -1);
  check.equal("combo value of -1", window.combo_value(-1), -1);
  window.combo_select(1);
  check.equal("selected", window.combo_selection(), 1);
  // Selecting past the last entry clears the selection to -1 instead of keeping index 1.
  window.combo_select(2);
  check.equal("select out of range", window.combo_selection(), -1);
  window.combo_select(0);
  check.equal("select first", window.combo_selection(), 0);

  // List view: rows with three cells and an item value.
  check.equal("first row index", window.list_add_row(), 0);
  // list_add_row returns the new row's index, 0 and then 1 here.
  check.equal("second row index", window.list_add_row(), 1);
  // A new row has value 0 and empty cells.
  check.equal("new row value", window.list_value(1), 0);
  check.equal("new row cell", window.list_cell(1, 2), Text());
  window.list_set_cell(0, 0, "1");
  window.list_set_cell(0, 1, gbk("移动号卡 39元套餐"));
  // The literal text null is stored as an ordinary cell text, not treated as a missing value.
  window.list_set_cell(0, 2, "null");
  // INT_MAX and a negative number check that the item value keeps the full int range.
  window.list_set_value(0, 2147483647);
  window.list_set_value(1, -2);
  window.list_set_cell(1, 2, gbk("已上架"));
  // Each of these three writes names a row or column that does not exist and must have no effect;
  // the row count of 2 and the reads below confirm that nothing changed.
  window.list_set_cell(5, 0, "x");  // no such row
  window.list_set_cell(0, 3, "x");  // no such column
  window.list_set_value(-1, 9);     // no such row
  // A cell rewritten shorter, then longer, leaves the cells beside it as they were.
  window.list_set_cell(0, 1, "x");
  check.equal("cell (0,0) beside a shortened one", window.list_cell(0, 0), Text("1"));
  check.equal("cell (0,2) beside a shortened one", window.list_cell(0, 2), Text("null"));
  window.list_set_cell(0, 1, gbk("移动号卡 39元套餐"));
  check.equal("cell (0,2) beside a lengthened one", window.list_cell(0, 2), Text("null"));
  check.equal("row count", window.list_row_count(), 2);
  check.equal("cell (0,1)", window.list_cell(0, 1), gbk("移动号卡 39元套餐"));
  check.equal("cell (0,2)", window.list_cell(0, 2), Text("null"));
  check.equal("cell (1,2)", window.list_cell(1, 2), gbk("已上架"));
  check.equal("value 0", window.list_value(0), 2147483647);
  check.equal("value 1", window.list_value(1), -2);
  // Reading past the rows or columns gives an empty Text. Reading a value past the rows, or at row
  // -1, gives 0, unlike the combo, which answers -1.
  check.equal("cell past the rows", window.list_cell(2, 0), Text());
  check.equal("cell past the columns", window.list_cell(0, 3), Text());
  check.equal("value past the rows", window.list_value(2), 0);
  check.equal("value of row -1", window.list_value(-1), 0);
  // Clear removes every row, and the refill below shows the list starts again from row 0.
  window.list_clear();
  check.equal("rows after clear", window.list_row_count(), 0);
  check.equal("cell after clear", window.list_cell(0, 1), Text());
  window.list_add_row();
  window.list_set_cell(0, 1, gbk("联通号卡"));
  window.list_set_value(0, 42);
  check.equal("refilled cell", window.list_cell(0, 1), gbk("联通号卡"));
  check.equal("refilled value", window.list_value(0), 42);

  // Texts and enabled flags.
  window.set_text(Control::Button4, gbk("已开启定时"));
  check.equal("button caption", window.text(Control::Button4), gbk("已开启定时"));
  // This check depends on Button4 being enabled on entry.
  check.equal("enabled from start", window.enabled(Control::Button4), true);
  window.set_enabled(Control::Button4, false);
  check.equal("disabled", window.enabled(Control::Button4), false);
  window.set_enabled(Control::Button4, true);
  // The caption and Edit3 text are reset at the end, and their final values are not checked.
  window.set_text(Control::Button4, gbk("定时更新"));
  window.set_text(Control::Edit3, "15");
  check.equal("edit text", window.text(Control::Edit3), Text("15"));
  window.set_text(Control::Edit3, "90");
  return check.failures();
}

std::vector<std::string> check_timer_never_nested(MainWindow& window) {
  Checker check;
  // depth counts the handler calls that are running at the moment and deepest keeps its maximum.
  // That maximum stays 1 only if a tick that falls due during the handler's own pause is dropped
  // instead of being run inside it.
  int depth = 0;
  int deepest = 0;
  int runs = 0;
  window.on_event(Control::Timer1, [&] {
    ++runs;
    deepest = std::max(deepest, ++depth);
    window.pause_with_events(50);  // outlasts the period
    --depth;
  });
  // A 10 ms period inside a 50 ms pause in the handler: several ticks fall due during each run,
  // and each one is a chance to re-enter the handler.
  window.set_timer_period(10);
  // Processing events for 200 ms gives the timer room for several runs of the handler.
  window.pause_with_events(200);
  // Period 0 stops the timer and the empty handler unbinds it, so the closure that refers to these
  // locals can never run after they are gone.
  window.set_timer_period(0);
  window.on_event(Control::Timer1, {});
  // Gives a failure line of its own when the timer never fired, apart from the depth result.
  check.equal("the handler ran", runs > 0, true);
  check.equal("deepest nesting of the handler", deepest, 1);
  return check.failures();
}

std::vector<std::string> check_close_during_a_command(MainWindow& window) {
  Checker check;
  // The window must start open, or the close checks below would prove nothing.
  check.equal("open before the close", window.closed(), false);
  int ticks = 0;
  // Each tick counts itself and closes the window through window.ui().
  window.on_event(Control::Timer1, [&window, &ticks] {
    ++ticks;
    window.ui().close_window();
  });
  window.set_timer_period(20);
  // Times the 20 s pause: a return well under 10 s shows that the close ended the pause instead of
  // the full wait.
  const auto start = std::chrono::steady_clock::now();
  window.pause_with_events(20000);  // the first tick closes the window: the pause ends there
  const auto waited = std::chrono::steady_clock::now() - start;
  check.equal("closed by the tick", window.closed(), true);
  check.equal("the pause ended with the close", waited < std::chrono::seconds(10), true);
  // The timer stops with the window: no tick is even queued after the close.
  check.equal("timer period after the close", window.timer_period(), 0);

  // Ticks keep falling due, but a closed window runs no handler.
  const auto again = std::chrono::steady_clock::now();
  // process_events and a 200 ms pause are both called after the close. Neither may run the
  // handler, so ticks stays 1, and the whole sequence must take under 150 ms even though the pause
  // asked for 200.
  window.process_events();
  window.pause_with_events(200);
  window.process_events();
  check.equal("a pause after the close returns at once",
              std::chrono::steady_clock::now() - again < std::chrono::milliseconds(150), true);
  check.equal("handlers run after the close", ticks, 1);
  // Cast to int because the enum values cannot be written to the failure line's stream otherwise;
  // after the close the box must answer cancel.
  check.equal("a box after the close",
              static_cast<int>(window.show_message("x", {}, MessageStyle::yes_no)),
              static_cast<int>(MessageButton::cancel));
  check.equal("still closed", window.closed(), true);
  // Stopping and unbinding again makes sure the closure that refers to ticks cannot run after this
  // function returns.
  window.set_timer_period(0);
  window.on_event(Control::Timer1, {});
  return check.failures();
}

}  // namespace quillax::testing
