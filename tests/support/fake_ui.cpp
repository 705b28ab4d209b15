#include "support/fake_ui.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace quillax::testing {

using platform::ControlId;
using platform::ControlKind;
using platform::MessageButton;
using platform::MessageStyle;

// The constructing thread is taken as the window's thread, which message_box compares against. The
// exchange wait is installed from the start, as keep_alive_during_exchanges(true) would do.
FakeUi::FakeUi()
    : window_thread_(std::this_thread::get_id()),
      exchange_worker_(std::make_unique<platform::ExchangeWorker>(nullptr)),
      exchange_wait_(std::make_unique<platform::ScopedExchangeWait>(*this)) {}

// Joins every thread from start_thread before the members go; a std::thread still joinable at
// destruction would call std::terminate.
FakeUi::~FakeUi() {
  exchange_wait_.reset();
  exchange_worker_.reset();
  join_threads();
}

void FakeUi::on_exchange_wait(std::function<void()> hook) { exchange_hook_ = std::move(hook); }

// Only creates a wait when none is installed, so asking for it twice still leaves one.
void FakeUi::keep_alive_during_exchanges(bool on) {
  if (!on) {
    exchange_wait_.reset();
  } else if (!exchange_wait_) {
    exchange_wait_ = std::make_unique<platform::ScopedExchangeWait>(*this);
  }
}

// waiting_ makes click and tick hold their events instead of running them. The hook is copied on
// each pass so it may rebind itself, and the loop sleeps about a millisecond between polls of the
// worker.
void FakeUi::wait_for(const std::function<void()>& exchange) {
  ++exchanges_waited_;
  waiting_ = true;
  exchange_worker_->start(exchange);
  // The hook runs at least once in every wait, however soon the worker ends.
  do {
    if (auto hook = exchange_hook_) hook();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (!exchange_worker_->done());
  waiting_ = false;
}

void FakeUi::run_held() {
  // std::exchange empties held_ before any handler runs, so events held again during a nested
  // exchange go into a fresh list. A held id that is not a timer goes to click, which drops it if
  // it is not an enabled button.
  for (const ControlId id : std::exchange(held_, {})) {
    const Control* control = find(id);
    if (control != nullptr && control->kind == ControlKind::timer) {
      tick(id);
    } else {
      click(id);
    }
  }
}

void FakeUi::answer_next(MessageButton button) {
  std::lock_guard lock(mutex_);
  answers_.push_back(button);
}

void FakeUi::on_message(std::function<MessageButton(const ShownMessage&)> answerer) {
  std::lock_guard lock(mutex_);
  answerer_ = std::move(answerer);
}

std::vector<ShownMessage> FakeUi::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<Text> FakeUi::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_urls_;
}

void FakeUi::click(ControlId id) {
  if (closed_) return;
  const Control* control = find(id);
  if (control == nullptr || control->kind != ControlKind::button || !control->enabled) return;
  // Held clicks keep duplicates; two clicks during one exchange replay as two.
  if (waiting_) {
    held_.push_back(id);
    return;
  }
  if (auto handler = control->handler) handler();  // a copy: the handler may rebind itself
}

void FakeUi::tick(ControlId id) {
  if (closed_) return;
  const Control* control = find(id);
  if (control == nullptr || control->kind != ControlKind::timer) return;
  if (waiting_) {
    // Unlike clicks, a timer is held at most once per exchange, however many ticks came meanwhile.
    if (std::find(held_.begin(), held_.end(), id) == held_.end()) held_.push_back(id);
    return;
  }
  if (auto handler = control->handler) handler();
}

void FakeUi::advance(int milliseconds) {
  // A negative amount is taken as zero, so the clock never goes back.
  const long long end = now_ + (milliseconds > 0 ? milliseconds : 0);
  while (!closed_) {
    // The earliest tick due by `end`; ties go to the lower id.
    Control* next = nullptr;
    ControlId next_id = 0;
    for (auto& [id, control] : controls_) {
      // Stopped timers have period 0 and are passed over. The strict < keeps the first match in
      // map order, so on equal due times the lower id wins.
      if (control.kind == ControlKind::timer && control.period > 0 && control.next_due <= end &&
          (next == nullptr || control.next_due < next->next_due)) {
        next = &control;
        next_id = id;
      }
    }
    if (next == nullptr) break;
    // A nested pause inside an earlier handler may already have moved now_ past this due time; the
    // clock is then left where it is.
    if (next->next_due > now_) now_ = next->next_due;
    // The next due time moves on before the handler runs, so the loop always makes progress. With
    // period 100 and advance(250) from 0, ticks run at 100 and 200, then 300 is past the end and
    // the clock stops at 250.
    next->next_due += next->period;
    // A tick that falls due while this timer's handler is still running, inside one of its pauses,
    // is dropped rather than nested.
    if (next->ticking) continue;
    next->ticking = true;
    tick(next_id);  // may itself pause and so move the clock on
    if (Control* after = find(next_id)) after->ticking = false;
  }
  // The clock ends at `end` unless a handler's pauses took it further.
  if (end > now_) now_ = end;
}

void FakeUi::on_process_events(std::function<void()> hook) { process_hook_ = std::move(hook); }

void FakeUi::join_threads() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // The list is swapped out under the lock and joined outside it, so a thread that needs the
    // mutex while finishing cannot deadlock. Threads started during the join land in the new list
    // and are not joined by this call.
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) thread.join();
}

ControlKind FakeUi::kind(ControlId id) const {
  const Control* control = find(id);
  // An unknown id reports a label.
  return control != nullptr ? control->kind : ControlKind::label;
}

platform::Rect FakeUi::rect(ControlId id) const {
  const Control* control = find(id);
  return control != nullptr ? control->rect : platform::Rect{};
}

std::vector<Text> FakeUi::column_headers(ControlId list) const {
  const Control* control = find(list);
  return control != nullptr ? control->headers : std::vector<Text>{};
}

std::vector<int> FakeUi::column_widths(ControlId list) const {
  const Control* control = find(list);
  return control != nullptr ? control->widths : std::vector<int>{};
}

void FakeUi::create_window(const Text& caption, int outer_width, int outer_height) {
  caption_ = caption;
  outer_width_ = outer_width;
  outer_height_ = outer_height;
}

ControlId FakeUi::add_control(ControlKind kind, const platform::Rect& rect, const Text& text) {
  // Ids run 1, 2, 3 from the map size; controls are never removed, so ids stay unique and 0 is
  // never one, which lets label 0 mean none.
  const ControlId id = static_cast<ControlId>(controls_.size()) + 1;
  Control control{};
  control.kind = kind;
  control.rect = rect;
  // Combo boxes, list views and timers drop the given text, and set_text refuses them too, so
  // text() is empty for them.
  if (kind != ControlKind::combo_box && kind != ControlKind::list_view &&
      kind != ControlKind::timer) {
    control.text = text;
  }
  controls_.emplace(id, std::move(control));
  return id;
}

void FakeUi::add_column(ControlId list, const Text& header, int width) {
  Control* control = find(list);
  if (control == nullptr || control->kind != ControlKind::list_view) return;
  control->headers.push_back(header);
  control->widths.push_back(width);
  // Rows made before this column are widened so every row has one cell per header.
  for (Row& row : control->rows) row.cells.resize(control->headers.size());
}

void FakeUi::show_window() { shown_ = true; }

void FakeUi::on_run(std::function<void()> script) { run_script_ = std::move(script); }

// The window counts as closed only after the workers are joined, so the script and the workers
// still see an open window.
void FakeUi::run() {
  if (auto script = run_script_) script();
  join_threads();
  closed_ = true;
}

void FakeUi::close_window() {
  // Set before the timers are stopped, so set_timer_period below forces each period to 0.
  closed_ = true;
  // As the backends do: a closed window's timers stop.
  for (auto& [id, control] : controls_) {
    if (control.kind == ControlKind::timer) set_timer_period(id, 0);
  }
}

Text FakeUi::text(ControlId id) const {
  const Control* control = find(id);
  return control != nullptr ? control->text : Text{};
}

void FakeUi::set_text(ControlId id, const Text& text) {
  Control* control = find(id);
  if (control == nullptr || control->kind == ControlKind::combo_box ||
      control->kind == ControlKind::list_view || control->kind == ControlKind::timer) {
    return;
  }
  control->text = text;
}

bool FakeUi::enabled(ControlId id) const {
  const Control* control = find(id);
  return control != nullptr && control->enabled;
}

void FakeUi::set_enabled(ControlId id, bool enabled) {
  if (Control* control = find(id)) control->enabled = enabled;
}

void FakeUi::set_timer_period(ControlId timer, int milliseconds) {
  Control* control = find(timer);
  if (control == nullptr || control->kind != ControlKind::timer) return;
  // A period of 0 or less, or a closed window, stops the timer: its next due time becomes the
  // largest value, never reached. Otherwise a period of 200 at now_ 500 falls due at 700.
  control->period = milliseconds > 0 && !closed_ ? milliseconds : 0;
  control->next_due =
      control->period > 0 ? now_ + control->period : std::numeric_limits<long long>::max();
}

int FakeUi::timer_period(ControlId timer) const {
  const Control* control = find(timer);
  return control != nullptr && control->kind == ControlKind::timer ? control->period : 0;
}

void FakeUi::combo_add(ControlId combo, const Text& text, int value) {
  Control* control = find(combo);
  if (control == nullptr || control->kind != ControlKind::combo_box) return;
  control->entries.push_back({text, value});
}

void FakeUi::combo_select(ControlId combo, int index) {
  Control* control = find(combo);
  if (control == nullptr || control->kind != ControlKind::combo_box) return;
  const bool in_range = index >= 0 && index < static_cast<int>(control->entries.size());
  // An index out of range clears the selection to -1 instead of keeping the old one.
  control->selection = in_range ? index : -1;
}

int FakeUi::combo_selection(ControlId combo) const {
  const Control* control = find(combo);
  return control != nullptr && control->kind == ControlKind::combo_box ? control->selection : -1;
}

int FakeUi::combo_value(ControlId combo, int index) const {
  const Control* control = find(combo);
  // No kind check here: a control that is not a combo box has no entries, so any index gives -1.
  if (control == nullptr || index < 0 || index >= static_cast<int>(control->entries.size())) {
    return -1;
  }
  return control->entries[static_cast<std::size_t>(index)].value;
}

int FakeUi::combo_count(ControlId combo) const {
  const Control* control = find(combo);
  return control != nullptr ? static_cast<int>(control->entries.size()) : 0;
}

Text FakeUi::combo_text(ControlId combo, int index) const {
  const Control* control = find(combo);
  if (control == nullptr || index < 0 || index >= static_cast<int>(control->entries.size())) {
    return {};
  }
  return control->entries[static_cast<std::size_t>(index)].text;
}

void FakeUi::list_clear(ControlId list) {
  Control* control = find(list);
  if (control != nullptr) control->rows.clear();
}

int FakeUi::list_add_row(ControlId list) {
  Control* control = find(list);
  if (control == nullptr || control->kind != ControlKind::list_view) return -1;
  // The new row starts with one empty cell per column and value 0; its index is returned.
  control->rows.push_back({std::vector<Text>(control->headers.size()), 0});
  return static_cast<int>(control->rows.size()) - 1;
}

Text FakeUi::list_cell(ControlId list, int row, int column) const {
  const Row* r = row_at(list, row);
  if (r == nullptr || column < 0 || column >= static_cast<int>(r->cells.size())) return {};
  return r->cells[static_cast<std::size_t>(column)];
}

void FakeUi::list_set_cell(ControlId list, int row, int column, const Text& text) {
  Row* r = row_at(list, row);
  if (r == nullptr || column < 0 || column >= static_cast<int>(r->cells.size())) return;
  r->cells[static_cast<std::size_t>(column)] = text;
}

int FakeUi::list_row_count(ControlId list) const {
  const Control* control = find(list);
  return control != nullptr ? static_cast<int>(control->rows.size()) : 0;
}

int FakeUi::list_value(ControlId list, int row) const {
  const Row* r = row_at(list, row);
  return r != nullptr ? r->value : 0;
}

void FakeUi::list_set_value(ControlId list, int row, int value) {
  if (Row* r = row_at(list, row)) r->value = value;
}

void FakeUi::on_event(ControlId id, std::function<void()> handler) {
  if (Control* control = find(id)) control->handler = std::move(handler);
}

MessageButton FakeUi::message_box(const Text& text, const Text& caption, MessageStyle style) {
  // A closed window records nothing and answers cancel.
  if (closed_) return MessageButton::cancel;
  ShownMessage shown{text, caption, style, std::this_thread::get_id() == window_thread_};
  std::function<MessageButton(const ShownMessage&)> answerer;
  // The default answer when neither an answerer nor a queued answer is there.
  MessageButton answer = style == MessageStyle::yes_no ? MessageButton::no : MessageButton::ok;
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(shown);
    // The answerer is copied under the lock and called outside it, so it may itself call
    // answer_next or messages. While one is set, the queue is left untouched.
    answerer = answerer_;
    if (!answerer && !answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
  }
  return answerer ? answerer(shown) : answer;
}

void FakeUi::process_events() {
  ++process_events_calls_;
  // Held events run before the hook, so the hook sees their effects.
  run_held();
  if (auto hook = process_hook_) hook();
}

void FakeUi::pause_with_events(int milliseconds) {
  // Every pause is recorded, even one of 0 or one asked for after closing.
  pauses_.push_back(milliseconds);
  if (milliseconds <= 0 || closed_) return;
  run_held();
  if (auto hook = process_hook_) hook();
  // The hook may close the window; the clock then does not move.
  if (closed_) return;  // closed during the pause: it ends there
  advance(milliseconds);
}

void FakeUi::open_url(const Text& url) {
  std::lock_guard lock(mutex_);
  opened_urls_.push_back(url);
}

void FakeUi::set_tooltip(platform::ControlId id, const Text& text) {
  if (Control* control = find(id)) control->tooltip = text;
}

Text FakeUi::tooltip(platform::ControlId id) const {
  const Control* control = find(id);
  return control != nullptr ? control->tooltip : Text();
}

void FakeUi::set_context_menu(platform::ControlId list,
                              const std::vector<platform::MenuEntry>& items,
                              std::function<void(int index)> chosen) {
  Control* control = find(list);
  if (control == nullptr || control->kind != platform::ControlKind::list_view) return;
  control->menu = items;
  // An empty menu drops the callback, so choose_context_item then does nothing.
  control->chosen = items.empty() ? nullptr : std::move(chosen);
}

std::vector<Text> FakeUi::context_menu(platform::ControlId list) const {
  std::vector<Text> texts;
  for (const platform::MenuEntry& entry : context_entries(list)) texts.push_back(entry.text);
  return texts;
}

std::vector<platform::MenuEntry> FakeUi::context_entries(platform::ControlId list) const {
  const Control* control = find(list);
  return control != nullptr ? control->menu : std::vector<platform::MenuEntry>();
}

void FakeUi::choose_context_item(platform::ControlId list, int index) {
  const Control* control = find(list);
  if (closed_ || control == nullptr || index < 0 ||
      index >= static_cast<int>(control->menu.size()) || !control->chosen) {
    return;
  }
  // A copy, so the callback may replace the menu and its own function while it runs.
  const std::function<void(int)> chosen = control->chosen;
  chosen(index);
}

void FakeUi::open_folder(const std::string& path) {
  std::lock_guard lock(mutex_);
  opened_folders_.push_back(path);
}

std::vector<std::string> FakeUi::opened_folders() const {
  std::lock_guard lock(mutex_);
  return opened_folders_;
}

void FakeUi::start_thread(std::function<void()> body) {
  // Counted without the lock; shown_ is only touched on the window's thread.
  if (!shown_) ++threads_started_hidden_;
  std::lock_guard lock(mutex_);
  threads_.emplace_back(std::move(body));
}

void FakeUi::set_tab_order(const std::vector<ControlId>& order) { tab_order_ = order; }

// A later call for the same edit box replaces its button.
void FakeUi::set_enter_button(ControlId edit, ControlId button) { enter_buttons_[edit] = button; }

void FakeUi::set_label(ControlId control, ControlId label) {
  const Control* named = find(label);
  // Only a label can name a control; any other id leaves the control's label unchanged.
  if (named == nullptr || named->kind != ControlKind::label) return;
  if (Control* c = find(control)) c->label = label;
}

void FakeUi::set_accessible_name(ControlId id, const Text& name) {
  if (Control* c = find(id)) c->accessible_name = name;
}

Text FakeUi::accessible_name(ControlId id) const {
  const Control* c = find(id);
  if (c == nullptr) return {};
  // The label's current text wins over a set name, so renaming the label renames the control.
  return c->label != 0 ? text(c->label) : c->accessible_name;
}

ControlId FakeUi::label_of(ControlId id) const {
  const Control* c = find(id);
  return c != nullptr ? c->label : 0;
}

void FakeUi::press_enter(ControlId edit) {
  auto it = enter_buttons_.find(edit);
  if (it != enter_buttons_.end()) click(it->second);
}

FakeUi::Control* FakeUi::find(ControlId id) {
  auto it = controls_.find(id);
  return it != controls_.end() ? &it->second : nullptr;
}

const FakeUi::Control* FakeUi::find(ControlId id) const {
  auto it = controls_.find(id);
  return it != controls_.end() ? &it->second : nullptr;
}

// No kind check: any control without rows answers null for every row.
FakeUi::Row* FakeUi::row_at(ControlId list, int row) {
  Control* control = find(list);
  if (control == nullptr || row < 0 || row >= static_cast<int>(control->rows.size())) {
    return nullptr;
  }
  return &control->rows[static_cast<std::size_t>(row)];
}

const FakeUi::Row* FakeUi::row_at(ControlId list, int row) const {
  const Control* control = find(list);
  if (control == nullptr || row < 0 || row >= static_cast<int>(control->rows.size())) {
    return nullptr;
  }
  return &control->rows[static_cast<std::size_t>(row)];
}

}  // namespace quillax::testing
