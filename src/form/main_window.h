// The main window as the commands see it: the form (which control stands where, with which
// caption), the control operations addressed by control name, and the window services
// show_message, pause_with_events, process_events and open_url. Built on the platform::Ui seam.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"
#include "text/text.h"

namespace quillax {

using platform::MessageButton;
using platform::MessageStyle;

// Every control of the form, by its name on the form.
enum class Control {
  Label1,   // 标签1 "账号："
  Edit1,    // 编辑框1 account
  Label2,   // 标签2 "密码："
  Edit2,    // 编辑框2 password, shown as "*"
  Button1,  // 按钮1 "登录"
  Label3,   // 标签3 "供应："
  Combo1,   // 组合框1 suppliers
  Button2,  // 按钮2 "获取产品"
  Button3,  // 按钮3 "上架"
  Label4,   // 标签4 "定时更新间隔(分钟)："
  Edit3,    // 编辑框3 interval in minutes, "90"
  Button4,  // 按钮4 "定时更新"
  Button5,  // 按钮5 "店铺"
  Timer1,   // 时钟1
  List1,    // 超级列表框1 products
};

inline constexpr int kControlCount = static_cast<int>(Control::List1) + 1;

// One control of the form. Texts are GBK.
struct ControlSpec {
  Control control;
  Text name;  // e.g. 按钮1
  platform::ControlKind kind;
  platform::Rect rect;
  Text text;  // initial caption or edit text
};

// One column of 超级列表框1.
struct ColumnSpec {
  Text header;
  int width;
};

// A label that names a control for screen readers: the control is read out by the label's text.
struct LabelSpec {
  Control label;
  Control control;
};

// An edit box in which Enter clicks a button.
struct EnterSpec {
  Control edit;
  Control button;
};

// The form: caption, outer size, controls in creation order, the list view's columns, the
// keyboard (the controls Tab walks in reading order, the first holding the caret at start, and
// the edit boxes whose Enter clicks a button) and what a screen reader calls the inputs: the
// label before each edit box and the combo box, and a name for the list, which has no label.
struct FormSpec {
  Text caption;
  int outer_width;
  int outer_height;
  std::array<ControlSpec, kControlCount> controls;
  std::array<ColumnSpec, 3> columns;
  std::array<Control, 10> tab_order;
  std::array<EnterSpec, 3> enter_buttons;
  std::array<LabelSpec, 4> labels;
  Text list_name;
};

// The form of the main window (texts in GBK). Built once; thread-safe.
const FormSpec& main_form();

// The control's name on the form (GBK), e.g. 按钮1 for Control::Button1.
const Text& control_name(Control control);

// GBK text from a UTF-8 source literal: the one way this program writes Chinese literals.
Text gbk(std::string_view utf8);

// The caption show_message uses when none is given: "信息：".
const Text& default_message_caption();

// The most characters a message box shows of its text; a longer text is cut after them and
// ends in "…". Laying out megabytes of server text would freeze the window for minutes.
inline constexpr std::size_t kMaxMessageChars = 10000;

// The most of a server's text that is read where the text is only shown (a box, the drop-down, the
// list) and recorded: more than a box shows of it (a character takes at most four bytes), so that
// the same shows as with the whole text, and megabytes of it are never held to show a screenful.
inline constexpr std::size_t kMaxShownTextBytes = 4 * (kMaxMessageChars + 1);

// The main window over a Ui backend. Control operations and pause_with_events/process_events
// run on the window's thread; show_message and open_url may also be called from the worker.
// Does not own the Ui, which must outlive it.
class MainWindow {
 public:
  explicit MainWindow(platform::Ui& ui);

  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window and every control of main_form() through the seam (hidden).
  void create();
  // Shows the window centred.
  void show();

  // Binds the handler of a button click or of the timer's tick (other controls: nothing).
  void on_event(Control control, std::function<void()> handler);

  // Edit box, label or button text; sets it.
  Text text(Control control) const;
  void set_text(Control control, const Text& text);
  // Enabled state of a control; sets it.
  bool enabled(Control control) const;
  void set_enabled(Control control, bool enabled);
  // 时钟1's period in milliseconds (0 or less: idle); reads it.
  void set_timer_period(int milliseconds);
  int timer_period() const;

  // 组合框1: append an entry; select by index (out of range: nothing selected); the selected
  // index (-1 for none); the item value of an entry (-1 when out of range); entry count/text.
  void combo_add(const Text& text, int value);
  void combo_select(int index);
  int combo_selection() const;
  int combo_value(int index) const;
  int combo_count() const;
  Text combo_text(int index) const;

  // 超级列表框1: remove all rows; append a row (returns its index); cell text (empty when out of
  // range); set it; number of rows; a row's item value (0 when out of range); set it.
  void list_clear();
  int list_add_row();
  Text list_cell(int row, int column) const;
  void list_set_cell(int row, int column, const Text& text);
  int list_row_count() const;
  int list_value(int row) const;
  void list_set_value(int row, int value);

  // Shows a message box and returns the button that closed it; an empty caption shows
  // "信息：". The text shows as plain text, at most kMaxMessageChars characters of it (a
  // double-byte character is never split). On the window's thread it blocks the command
  // (events keep flowing); from the worker thread only the worker waits. Once the window has
  // closed nothing shows and the answer is cancel. Any thread.
  MessageButton show_message(const Text& text, const Text& caption = {},
                             MessageStyle style = MessageStyle::plain);

  // Returns at once for 0 or less; otherwise handles events until the time has passed, or
  // until the window closes.
  void pause_with_events(int milliseconds);

  // True once the window has closed, for good. A command looks at it before each exchange:
  // after the seller has closed the window nothing more goes to the marketplace. Any thread.
  bool closed() const;

  // Handles the events pending now.
  void process_events();

  // Opens an http:// or https:// URL (scheme in any case) in the default browser and ignores
  // every other text, so a link from the network can never start a local program. Any thread.
  void open_url(const Text& url);

  // Starts a worker thread running `body`. Any thread.
  void start_thread(std::function<void()> body);

  // A control's tooltip (GBK); the empty text removes it.
  void set_tooltip(Control control, const Text& text);
  Text tooltip(Control control) const;
  // 超级列表框1's context menu: `items` (GBK, some with a check mark) in order, `chosen` runs
  // with the entry's index.
  void set_list_menu(const std::vector<platform::MenuEntry>& items,
                     std::function<void(int index)> chosen);
  // Opens a local folder (UTF-8 path) in the file manager. Any thread.
  void open_folder(const std::string& path);

  // The id the seam gave a control (0 before create()).
  platform::ControlId id(Control control) const;

  platform::Ui& ui() { return ui_; }

 private:
  platform::Ui& ui_;
  std::array<platform::ControlId, kControlCount> ids_{};
};

// True for a URL that open_url opens: it starts with "http://" or "https://", any case.
bool is_web_url(std::string_view url);

}  // namespace quillax
