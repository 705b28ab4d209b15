/*
 * Builds the main window from one fixed FormSpec and maps each Control to the id the platform::Ui
 * returned for it. create() must run before any control operation, because ids_ starts zeroed and
 * is filled only there. After the controls exist, the columns, tab order, Enter buttons, labels
 * and the list's accessible name are set from the same spec. Every other member forwards to ui_
 * with the control's id. The only extra logic is show_message's quiet sink and length cut,
 * pause_with_events' guard and open_url's scheme check.
 */
#include "form/main_window.h"

#include <utility>
#include <vector>

#include "form/quiet_boxes.h"
#include "platform/codepage.h"

namespace quillax {

using platform::ControlKind;

// Converts in two steps: UTF-8 to wide text, then wide text to the GBK code page.
Text gbk(std::string_view utf8) {
  return platform::wide_to_multibyte(platform::multibyte_to_wide(utf8, platform::kUtf8CodePage),
                                     platform::kGbkCodePage);
}

namespace {

FormSpec make_form() {
  using K = ControlKind;
  // This positional initializer must follow FormSpec's field order: caption, outer width and
  // height, controls, columns, tab order, Enter buttons, labels, list name. Each control entry
  // must sit at its enum value's index, because control_name indexes the array by that value.
  return FormSpec{
      gbk("Quillax上架助手1.2"),
      320,
      350,
      {{
          {Control::Label1, gbk("标签1"), K::label, {10, 10, 30, 20}, gbk("账号：")},
          {Control::Edit1, gbk("编辑框1"), K::edit, {40, 10, 80, 20}, {}},
          {Control::Label2, gbk("标签2"), K::label, {130, 10, 30, 20}, gbk("密码：")},
          {Control::Edit2, gbk("编辑框2"), K::password_edit, {170, 10, 80, 20}, {}},
          {Control::Button1, gbk("按钮1"), K::button, {260, 10, 40, 20}, gbk("登录")},
          {Control::Label3, gbk("标签3"), K::label, {10, 40, 30, 20}, gbk("供应：")},
          {Control::Combo1, gbk("组合框1"), K::combo_box, {40, 40, 120, 20}, {}},
          {Control::Button2, gbk("按钮2"), K::button, {170, 40, 80, 20}, gbk("获取产品")},
          {Control::Button3, gbk("按钮3"), K::button, {260, 40, 40, 20}, gbk("上架")},
          {Control::Label4, gbk("标签4"), K::label, {10, 70, 115, 20}, gbk("定时更新间隔(分钟)：")},
          {Control::Edit3, gbk("编辑框3"), K::edit, {130, 70, 30, 20}, "90"},
          {Control::Button4, gbk("按钮4"), K::button, {170, 70, 80, 20}, gbk("定时更新")},
          {Control::Button5, gbk("按钮5"), K::button, {260, 70, 40, 20}, gbk("店铺")},
          {Control::Timer1, gbk("时钟1"), K::timer, {232, 64, 26, 26}, {}},
          {Control::List1, gbk("超级列表框1"), K::list_view, {10, 100, 290, 210}, {}},
      }},
      {{{"No", 30}, {gbk("产品名称"), 200}, {gbk("状态"), 50}}},
      {Control::Edit1, Control::Edit2, Control::Button1, Control::Combo1, Control::Button2,
       Control::Button3, Control::Edit3, Control::Button4, Control::Button5, Control::List1},
      {{{Control::Edit1, Control::Button1},
        {Control::Edit2, Control::Button1},
        {Control::Edit3, Control::Button4}}},
      {{{Control::Label1, Control::Edit1},
        {Control::Label2, Control::Edit2},
        {Control::Label3, Control::Combo1},
        {Control::Label4, Control::Edit3}}},
      // What 获取产品 fills it with; a screen reader adds that it is a list.
      gbk("产品"),
  };
}

// Relies on Control's values running from 0 to kControlCount-1 in declaration order, so each value
// serves as an array index.
int index_of(Control control) { return static_cast<int>(control); }

}  // namespace

const FormSpec& main_form() {
  // A function-local static is built on the first call and, as the language guarantees for local
  // statics, only once even if two threads make that first call together.
  static const FormSpec form = make_form();
  return form;
}

const Text& control_name(Control control) {
  // Correct only while controls[i].control equals Control i, which is the order make_form keeps.
  return main_form().controls[static_cast<std::size_t>(index_of(control))].name;
}

const Text& default_message_caption() {
  static const Text caption = gbk("信息：");
  return caption;
}

bool is_web_url(std::string_view url) {
  const auto starts_with = [url](std::string_view scheme) {
    return url.size() >= scheme.size() &&
           text::find_ignore_case(url.substr(0, scheme.size()), scheme) == 0;
  };
  return starts_with("http://") || starts_with("https://");
}

MainWindow::MainWindow(platform::Ui& ui) : ui_(ui) {}

void MainWindow::create() {
  const FormSpec& form = main_form();
  ui_.create_window(form.caption, form.outer_width, form.outer_height);
  for (const ControlSpec& entry : form.controls) {
    // Each control's id is stored at its enum index, so id() can find it whatever order the spec
    // lists controls in.
    ids_[static_cast<std::size_t>(index_of(entry.control))] =
        ui_.add_control(entry.kind, entry.rect, entry.text);
  }
  for (const ColumnSpec& column : form.columns) {
    // Columns, tab order, Enter buttons and labels refer to controls by id, so this setup must
    // come after every control has been added.
    ui_.add_column(id(Control::List1), column.header, column.width);
  }
  std::vector<platform::ControlId> order;
  for (const Control control : form.tab_order) order.push_back(id(control));
  ui_.set_tab_order(order);
  for (const EnterSpec& enter : form.enter_buttons) {
    ui_.set_enter_button(id(enter.edit), id(enter.button));
  }
  for (const LabelSpec& label : form.labels) ui_.set_label(id(label.control), id(label.label));
  ui_.set_accessible_name(id(Control::List1), form.list_name);
}

void MainWindow::show() { ui_.show_window(); }

platform::ControlId MainWindow::id(Control control) const {
  return ids_[static_cast<std::size_t>(index_of(control))];
}

void MainWindow::on_event(Control control, std::function<void()> handler) {
  ui_.on_event(id(control), std::move(handler));
}

Text MainWindow::text(Control control) const { return ui_.text(id(control)); }
void MainWindow::set_text(Control control, const Text& text) { ui_.set_text(id(control), text); }
bool MainWindow::enabled(Control control) const { return ui_.enabled(id(control)); }
void MainWindow::set_enabled(Control control, bool enabled) {
  ui_.set_enabled(id(control), enabled);
}
void MainWindow::set_timer_period(int milliseconds) {
  ui_.set_timer_period(id(Control::Timer1), milliseconds);
}
int MainWindow::timer_period() const { return ui_.timer_period(id(Control::Timer1)); }

void MainWindow::combo_add(const Text& text, int value) {
  ui_.combo_add(id(Control::Combo1), text, value);
}
void MainWindow::combo_select(int index) { ui_.combo_select(id(Control::Combo1), index); }
int MainWindow::combo_selection() const { return ui_.combo_selection(id(Control::Combo1)); }
int MainWindow::combo_value(int index) const { return ui_.combo_value(id(Control::Combo1), index); }
int MainWindow::combo_count() const { return ui_.combo_count(id(Control::Combo1)); }
Text MainWindow::combo_text(int index) const { return ui_.combo_text(id(Control::Combo1), index); }

void MainWindow::list_clear() { ui_.list_clear(id(Control::List1)); }
int MainWindow::list_add_row() { return ui_.list_add_row(id(Control::List1)); }
Text MainWindow::list_cell(int row, int column) const {
  return ui_.list_cell(id(Control::List1), row, column);
}
void MainWindow::list_set_cell(int row, int column, const Text& text) {
  ui_.list_set_cell(id(Control::List1), row, column, text);
}
int MainWindow::list_row_count() const { return ui_.list_row_count(id(Control::List1)); }
int MainWindow::list_value(int row) const { return ui_.list_value(id(Control::List1), row); }
void MainWindow::list_set_value(int row, int value) {
  ui_.list_set_value(id(Control::List1), row, value);
}

MessageButton MainWindow::show_message(const Text& text, const Text& caption, MessageStyle style) {
  // The caption is resolved first so that the quiet sink and the real box both get the same one.
  const Text& shown_caption = caption.empty() ? default_message_caption() : caption;
  // Nobody is there to answer: the box goes to the sink, answered as its default button would.
  if (const QuietBoxSink* sink = quiet_box_sink(); sink != nullptr) {
    (*sink)(text, shown_caption);
    return style == MessageStyle::yes_no ? MessageButton::no : MessageButton::ok;
  }
  // Only a text too long to show is copied, and then only the part that shows.
  std::size_t end = 0;
  // Walks whole characters with char_length, counting up to kMaxMessageChars, so end always stops
  // on a character boundary and never splits a double-byte character. Example: a text of 10001
  // two-byte characters stops end at 20000 bytes, short of its size of 20002.
  for (std::size_t chars = 0; end < text.size() && chars < kMaxMessageChars; ++chars) {
    end += text::char_length(text, end);
  }
  // When end reaches the text's size, the whole text fits and is passed on without a copy.
  if (end >= text.size()) return ui_.message_box(text, shown_caption, style);
  static const Text ellipsis = gbk("…");
  Text shown;
  shown.reserve(end + ellipsis.size());
  // Reserving first lets the cut text and the ellipsis share a single allocation.
  shown.append(text, 0, end).append(ellipsis);
  return ui_.message_box(shown, shown_caption, style);
}

void MainWindow::pause_with_events(int milliseconds) {
  // Zero or negative returns here without calling the backend, so no events are handled.
  if (milliseconds <= 0) return;
  ui_.pause_with_events(milliseconds);
}

void MainWindow::process_events() { ui_.process_events(); }

bool MainWindow::closed() const { return ui_.window_closed(); }

void MainWindow::open_url(const Text& url) {
  // Any text whose scheme is not http or https is dropped without a message.
  if (is_web_url(url)) ui_.open_url(url);
}

void MainWindow::start_thread(std::function<void()> body) { ui_.start_thread(std::move(body)); }

void MainWindow::set_tooltip(Control control, const Text& text) {
  ui_.set_tooltip(id(control), text);
}

Text MainWindow::tooltip(Control control) const { return ui_.tooltip(id(control)); }

void MainWindow::set_list_menu(const std::vector<platform::MenuEntry>& items,
                               std::function<void(int index)> chosen) {
  ui_.set_context_menu(id(Control::List1), items, std::move(chosen));
}

void MainWindow::open_folder(const std::string& path) { ui_.open_folder(path); }

}  // namespace quillax
