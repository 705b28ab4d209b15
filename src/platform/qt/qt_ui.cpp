// The window seam over Qt 6 Widgets: the window, its controls and its loop, with the message
// boxes (qt_message_box.h), the drop-down list and the product list's table (qt_widgets.h) and
// the termination signals (terminate_signals.h) beside it. Texts arrive as local (GBK) text and
// are converted at this boundary only.
#include "platform/qt/qt_ui.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontDatabase>
#include <QIcon>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTableView>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWidget>

#include "platform/codepage.h"
#include "platform/exchange_wait.h"
#include "platform/qt/qt_list_model.h"
#include "platform/qt/qt_message_box.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/qt_widgets.h"
#include "platform/qt/terminate_signals.h"
#include "platform/ui_backend.h"
#include "platform/window_shared/browser_url.h"
#include "platform/window_shared/list_rows.h"

namespace quillax::platform {
namespace {

// The item role of a drop-down entry's whole text, where only its start is shown.
constexpr int kWholeText = Qt::UserRole + 1;

// Qt's own texts, the standard buttons among them, in the user's language (确定, 是 and 否 on
// a Chinese desktop). Once per application; an English desktop needs no file.
void load_qt_translations() {
  static QPointer<QTranslator> installed;
  if (!installed.isNull()) return;
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
    installed = translator;
  } else {
    delete translator;
  }
}

// The program's icon, built into the program in every size the desktop's menu has.
QIcon program_icon() {
  QIcon icon;
  QDirIterator files(QStringLiteral(":/quillax/hicolor"), QDir::Files,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) icon.addFile(files.next());
  return icon;
}

// A message box asked for by a worker thread: answered on the window's thread, or with
// cancel when the window closes first.
struct PendingAnswer {
  std::promise<MessageButton> promise;
  bool answered = false;  // guarded by QtUi::mutex_
};

class QtUi;

// Watches the main window: keeps its outer size once the frame is known, and ends the loop
// when it closes (a worker's open message box must not keep the program running).
class WindowWatcher : public QObject {
 public:
  explicit WindowWatcher(QtUi& ui) : ui_(ui) {}
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  QtUi& ui_;
};

class QtUi final : public Ui, public ExchangeWait {
 public:
  static constexpr int kFrameMs = 16;  // one frame at 60 Hz

  QtUi(int& argc, char** argv) {
    if (QApplication::instance() == nullptr) {
      own_app_ = std::make_unique<QApplication>(argc, argv);
    }
    QApplication::setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    load_qt_translations();
    // Its windows show the program's icon and belong to its desktop entry.
    QApplication::setWindowIcon(program_icon());
    QGuiApplication::setDesktopFileName(QStringLiteral("quillax"));
    context_ = std::make_unique<QObject>();
    watch_terminate_signals();
    window_thread_ = std::this_thread::get_id();
    // A posted event wakes the wait below once the worker's exchange has ended.
    exchange_worker_ = std::make_unique<ExchangeWorker>([this] {
      QMetaObject::invokeMethod(
          context_.get(), [] {}, Qt::QueuedConnection);
    });
    exchange_wait_ = std::make_unique<ScopedExchangeWait>(*this);
  }

  ~QtUi() override {
    exchange_wait_.reset();
    exchange_worker_.reset();
    shut_down();
    window_.reset();
    own_app_.reset();
  }

  void create_window(const Text& caption, int outer_width, int outer_height) override {
    outer_ = QSize(outer_width, outer_height);
    window_ = std::make_unique<QWidget>(
        nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                     Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                     Qt::WindowCloseButtonHint);
    window_->setObjectName(QStringLiteral("main_window"));
    window_->setWindowTitle(to_qt(caption));
    window_->setFixedSize(outer_);  // until the frame is known
    watcher_ = std::make_unique<WindowWatcher>(*this);
    window_->installEventFilter(watcher_.get());
  }

  ControlId add_control(ControlKind kind, const Rect& rect, const Text& text) override {
    if (!window_) return 0;
    Entry entry{kind, nullptr, nullptr, {}};
    const QRect place(rect.left, rect.top, rect.width, rect.height);
    const ControlId id = static_cast<ControlId>(controls_.size()) + 1;
    switch (kind) {
      case ControlKind::label:
        entry.widget = new QLabel(to_qt(text), window_.get());
        break;
      case ControlKind::edit:
      case ControlKind::password_edit: {
        auto* edit = new QLineEdit(to_qt(text), window_.get());
        if (kind == ControlKind::password_edit) {
          edit->setEchoMode(QLineEdit::Password);
          // An asterisk for each character, not the style's bullet.
          edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
        }
        entry.widget = edit;
        break;
      }
      case ControlKind::button: {
        auto* button = new QPushButton(to_qt(text), window_.get());
        QObject::connect(button, &QPushButton::clicked, button, [this, id] { fire(id); });
        entry.widget = button;
        break;
      }
      case ControlKind::combo_box:
        entry.widget = make_drop_down_list(window_.get());
        break;
      case ControlKind::list_view:
        entry.widget = make_list_table(window_.get());
        break;
      case ControlKind::timer: {
        entry.timer = new QTimer(window_.get());
        entry.timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(entry.timer, &QTimer::timeout, entry.timer, [this, id] { fire(id); });
        break;
      }
    }
    if (entry.widget != nullptr) {
      entry.widget->setGeometry(place);
      entry.widget->setObjectName(QStringLiteral("control_%1").arg(id));
    }
    controls_.emplace(id, std::move(entry));
    return id;
  }

  void add_column(ControlId list, const Text& header, int width) override {
    QTableView* table = table_of(list);
    if (table == nullptr) return;
    ListModel& rows = model_of(*table);
    rows.add_column(header);
    table->setColumnWidth(rows.columnCount() - 1, width);
  }

  void show_window() override {
    if (!window_) return;
    centre();
    window_->show();
    if (!first_focus_.isNull()) first_focus_->setFocus(Qt::OtherFocusReason);
  }

  void run() override {
    if (window_ && window_->isVisible() && !window_closed_) {
      std::unique_ptr<QSocketNotifier> terminate;
      if (watch_terminate_signals()) {
        terminate = std::make_unique<QSocketNotifier>(terminate_requests(), QSocketNotifier::Read);
        QObject::connect(terminate.get(), &QSocketNotifier::activated, terminate.get(), [this] {
          take_terminate_requests();
          close_window();
        });
      }
      QApplication::exec();
    }
    shut_down();
  }

  void close_window() override {
    if (window_) window_->close();
  }

  bool window_closed() const override { return window_closed_.load(); }

  Text text(ControlId id) const override {
    const QWidget* widget = widget_of(id);
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return from_qt(label->text());
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return from_qt(edit->text());
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
      return from_qt(button->text());
    }
    return {};
  }

  void set_text(ControlId id, const Text& text) override {
    QWidget* widget = widget_of(id);
    if (auto* label = qobject_cast<QLabel*>(widget)) label->setText(to_qt(text));
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->setText(to_qt(text));
    if (auto* button = qobject_cast<QPushButton*>(widget)) button->setText(to_qt(text));
  }

  bool enabled(ControlId id) const override {
    auto it = controls_.find(id);
    if (it == controls_.end()) return false;
    return it->second.widget == nullptr || it->second.widget->isEnabled();
  }

  void set_enabled(ControlId id, bool enabled) override {
    if (QWidget* widget = widget_of(id)) widget->setEnabled(enabled);
  }

  void set_timer_period(ControlId timer, int milliseconds) override {
    QTimer* qtimer = timer_of(timer);
    if (qtimer == nullptr) return;
    if (milliseconds <= 0 || window_closed_) {
      qtimer->stop();
      qtimer->setInterval(0);
    } else {
      qtimer->start(milliseconds);  // first tick one full period from now
    }
  }

  int timer_period(ControlId timer) const override {
    const QTimer* qtimer = timer_of(timer);
    return qtimer != nullptr && qtimer->isActive() ? qtimer->interval() : 0;
  }

  void combo_add(ControlId combo, const Text& text, int value) override {
    QComboBox* box = combo_of(combo);
    if (box == nullptr) return;
    const int selection = box->currentIndex();
    // A name too long to show goes in whole beside what is shown, for combo_text.
    box->addItem(shown_text(text), value);
    if (shown_part(text).size() < text.size()) {
      box->setItemData(box->count() - 1,
                       QByteArray(text.data(), static_cast<qsizetype>(text.size())), kWholeText);
    }
    box->setCurrentIndex(selection);  // appending to an empty box selects nothing
  }

  void combo_select(ControlId combo, int index) override {
    QComboBox* box = combo_of(combo);
    if (box == nullptr) return;
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
  }

  int combo_selection(ControlId combo) const override {
    const QComboBox* box = combo_of(combo);
    return box != nullptr ? box->currentIndex() : -1;
  }

  int combo_value(ControlId combo, int index) const override {
    const QComboBox* box = combo_of(combo);
    if (box == nullptr || index < 0 || index >= box->count()) return -1;
    return box->itemData(index).toInt();
  }

  int combo_count(ControlId combo) const override {
    const QComboBox* box = combo_of(combo);
    return box != nullptr ? box->count() : 0;
  }

  Text combo_text(ControlId combo, int index) const override {
    const QComboBox* box = combo_of(combo);
    if (box == nullptr || index < 0 || index >= box->count()) return {};
    const QVariant whole = box->itemData(index, kWholeText);
    if (whole.isValid()) {
      const QByteArray bytes = whole.toByteArray();
      return Text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    return from_qt(box->itemText(index));
  }

  void list_clear(ControlId list) override {
    if (QTableView* table = table_of(list)) {
      pace_painting(*table);
      model_of(*table).clear();
    }
  }

  int list_add_row(ControlId list) override {
    QTableView* table = table_of(list);
    if (table == nullptr) return -1;
    pace_painting(*table);
    return model_of(*table).add_row();
  }

  Text list_cell(ControlId list, int row, int column) const override {
    const QTableView* table = table_of(list);
    return table != nullptr ? Text(model_of(*table).rows().cell(row, column)) : Text{};
  }

  void list_set_cell(ControlId list, int row, int column, const Text& text) override {
    QTableView* table = table_of(list);
    if (table == nullptr) return;
    ListModel& rows = model_of(*table);
    if (!rows.rows().has_cell(row, column)) return;
    pace_painting(*table);
    rows.set_cell(row, column, text);
  }

  int list_row_count(ControlId list) const override {
    const QTableView* table = table_of(list);
    return table != nullptr ? model_of(*table).rowCount() : 0;
  }

  int list_value(ControlId list, int row) const override {
    const QTableView* table = table_of(list);
    return table != nullptr ? model_of(*table).rows().value(row) : 0;
  }

  void list_set_value(ControlId list, int row, int value) override {
    if (QTableView* table = table_of(list)) model_of(*table).set_value(row, value);
  }

  void on_event(ControlId id, std::function<void()> handler) override {
    auto it = controls_.find(id);
    if (it != controls_.end()) it->second.handler = std::move(handler);
  }

  MessageButton message_box(const Text& text, const Text& caption, MessageStyle style) override {
    if (window_closed_) return MessageButton::cancel;
    if (std::this_thread::get_id() == window_thread_) {
      // Application-modal; exec() keeps handling events, timer ticks included.
      const QPointer<QWidget> had_focus = QApplication::focusWidget();
      std::unique_ptr<QMessageBox> box(make_box(text, caption, style, window_.get()));
      box->setWindowModality(Qt::ApplicationModal);
      const int result = box->exec();
      box.reset();
      give_focus_back(had_focus);
      // A close while the box was open (a termination request) ends it unanswered.
      return window_closed_ ? MessageButton::cancel : button_of(result, style);
    }
    auto pending = std::make_shared<PendingAnswer>();
    std::future<MessageButton> answer = pending->promise.get_future();
    {
      std::lock_guard lock(mutex_);
      if (shut_down_ || !context_) return MessageButton::cancel;
      pending_.push_back(pending);
    }
    QMetaObject::invokeMethod(
        context_.get(),
        [this, pending, text, caption, style] { show_for_worker(pending, text, caption, style); },
        Qt::QueuedConnection);
    return answer.get();
  }

  void process_events() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }

  void pause_with_events(int milliseconds) override {
    if (milliseconds <= 0) return;
    QElapsedTimer clock;
    clock.start();
    // A nested loop woken by a timer: no spinning. Looping again covers a wake-up before time.
    for (;;) {
      const qint64 left = milliseconds - clock.elapsed();
      if (left <= 0 || window_closed_) break;
      QEventLoop loop;
      QTimer::singleShot(std::chrono::milliseconds(left), Qt::PreciseTimer, &loop,
                         &QEventLoop::quit);
      loop.exec();
    }
  }

  void open_url(const Text& url) override {
    // Taken as it stands: browser_url leaves nothing for Qt to mend or re-encode.
    const QUrl target = QUrl::fromEncoded(QByteArray::fromStdString(browser_url(url)));
    if (target.isValid()) open_on_desktop(target);
  }

  void start_thread(std::function<void()> body) override {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(body));
  }

  void set_tooltip(ControlId id, const Text& text) override {
    // Qt shows a disabled widget's tooltip as it is.
    if (QWidget* widget = widget_of(id)) widget->setToolTip(to_qt(text));
  }

  Text tooltip(ControlId id) const override {
    const QWidget* widget = widget_of(id);
    return widget != nullptr ? from_qt(widget->toolTip()) : Text();
  }

  void set_context_menu(ControlId list, const std::vector<MenuEntry>& items,
                        std::function<void(int index)> chosen) override {
    QTableView* table = table_of(list);
    if (table == nullptr) return;
    QObject::disconnect(table, &QWidget::customContextMenuRequested, nullptr, nullptr);
    if (items.empty()) {
      table->setContextMenuPolicy(Qt::DefaultContextMenu);
      return;
    }
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    std::vector<QString> labels;
    labels.reserve(items.size());
    for (const MenuEntry& item : items) labels.push_back(to_qt(item.text));
    QObject::connect(table, &QWidget::customContextMenuRequested, table,
                     [this, table, labels, items, chosen](const QPoint& at) {
                       // popup(), not exec(): a command already running goes on underneath.
                       auto* menu = new QMenu(table);
                       menu->setObjectName(QStringLiteral("list_menu"));
                       menu->setAttribute(Qt::WA_DeleteOnClose);
                       for (std::size_t i = 0; i < labels.size(); ++i) {
                         // "&" marks the entry's key, as Win32 reads it.
                         QAction* action = menu->addAction(labels[i]);
                         action->setCheckable(items[i].checkable);
                         action->setChecked(items[i].checked);
                         QObject::connect(action, &QAction::triggered, table, [this, chosen, i] {
                           if (!chosen) return;
                           run_command([chosen, i] { chosen(static_cast<int>(i)); });
                         });
                       }
                       menu->popup(table->viewport()->mapToGlobal(at));
                     });
  }

  void open_folder(const std::string& path) override {
    open_on_desktop(QUrl::fromLocalFile(QString::fromStdString(path)));
  }

  // Hands a URL (a web address, a folder) to the desktop, on the window's thread.
  void open_on_desktop(const QUrl& target) {
    if (std::this_thread::get_id() == window_thread_) {
      QDesktopServices::openUrl(target);
      return;
    }
    std::lock_guard lock(mutex_);
    if (shut_down_ || !context_) return;
    QMetaObject::invokeMethod(
        context_.get(), [target] { QDesktopServices::openUrl(target); }, Qt::QueuedConnection);
  }

  void set_tab_order(const std::vector<ControlId>& order) override {
    QWidget* previous = nullptr;
    for (const ControlId id : order) {
      QWidget* widget = widget_of(id);
      if (widget == nullptr) continue;
      widget->setFocusPolicy(Qt::StrongFocus);
      // Tab leaves the list instead of walking its cells.
      if (auto* view = qobject_cast<QAbstractItemView*>(widget)) view->setTabKeyNavigation(false);
      if (previous != nullptr) QWidget::setTabOrder(previous, widget);
      if (first_focus_.isNull()) first_focus_ = widget;
      previous = widget;
    }
    for (auto& [id, entry] : controls_) {
      if (entry.widget != nullptr && std::find(order.begin(), order.end(), id) == order.end()) {
        entry.widget->setFocusPolicy(Qt::NoFocus);
      }
    }
  }

  void set_enter_button(ControlId edit, ControlId button) override {
    auto* line = qobject_cast<QLineEdit*>(widget_of(edit));
    if (line == nullptr || qobject_cast<QPushButton*>(widget_of(button)) == nullptr) return;
    QObject::connect(line, &QLineEdit::returnPressed, line, [this, button] {
      // click() does nothing while the button is disabled, as a click on it would.
      if (auto* target = qobject_cast<QPushButton*>(widget_of(button))) target->click();
    });
  }

  // The label is the control's buddy: Qt names a line edit by it and gives every control the
  // labelled-by relation that a screen reader follows.
  void set_label(ControlId control, ControlId label) override {
    auto* caption = qobject_cast<QLabel*>(widget_of(label));
    QWidget* named = widget_of(control);
    if (caption != nullptr && named != nullptr) caption->setBuddy(named);
  }

  void set_accessible_name(ControlId id, const Text& name) override {
    if (QWidget* widget = widget_of(id)) widget->setAccessibleName(to_qt(name));
  }

  // ExchangeWait: the window's thread handles every event while the worker runs the exchange,
  // input included: the window system files the desktop's close (its close button, a window
  // manager's WM_DELETE_WINDOW) under input, and leaving input queued would hold the close until
  // the exchange's time-out. What could run a command is held instead: clicks (Enter in an edit
  // clicks too) and ticks in fire(), a choice from the list's menu in run_command(); they run, in
  // order, once the exchange has ended.
  void wait_for(const std::function<void()>& exchange) override {
    waiting_ = true;
    exchange_worker_->start(exchange);
    exchange_worker_->wait_done_for(kQuickExchange);
    while (exchange_worker_->wake_when_done()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    waiting_ = false;
    for (Held& held : std::exchange(held_, {})) {
      QMetaObject::invokeMethod(
          context_.get(),
          [this, held = std::move(held)] {
            if (held.command) {
              run_command(held.command);
            } else {
              fire(held.control);
            }
          },
          Qt::QueuedConnection);
    }
  }

  // Called by the watcher.
  void window_event(QEvent::Type type) {
    if (type == QEvent::Close) {
      window_closed_ = true;
      // A closed window's timers stop, so no tick is even queued after it.
      for (auto& [id, entry] : controls_) {
        if (entry.timer != nullptr) entry.timer->stop();
      }
      // exit(), not quit(): quit() would first close every other window, answering the
      // worker's open box as if the user had.
      QTimer::singleShot(0, context_.get(), [] { QCoreApplication::exit(0); });
    } else if (type == QEvent::Show || type == QEvent::Move) {
      keep_outer_size();
    } else if (type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange) {
      for (auto& [id, entry] : controls_) {
        if (auto* table = qobject_cast<QTableView*>(entry.widget)) colour_list(*table);
      }
    }
  }

 private:
  struct Entry {
    ControlKind kind;
    QWidget* widget;  // owned by the window
    QTimer* timer;    // owned by the window
    std::function<void()> handler;
  };

  // Gives the focus back to `control` (the one that had it before a box took it) and its window
  // the activation, unless the window has closed or the control has gone.
  void give_focus_back(const QPointer<QWidget>& control) {
    if (window_closed_ || control.isNull() || !control->isVisible()) return;
    control->window()->activateWindow();
    control->setFocus(Qt::OtherFocusReason);
  }

  // A catalogue fills the list row by row with process_events after each: the list is painted
  // at the screen's pace, once a frame, not once a row. Its first change stops painting for a
  // frame; the frame's end paints whatever arrived meanwhile.
  static void pace_painting(QTableView& table) {
    if (!table.updatesEnabled()) return;  // a frame is already pending
    table.setUpdatesEnabled(false);
    QTimer::singleShot(kFrameMs, Qt::PreciseTimer, &table,
                       [&table] { table.setUpdatesEnabled(true); });
  }

  // Runs a button's or timer's handler; a copy, since the handler may rebind its event.
  void fire(ControlId id) {
    if (window_closed_) return;  // a closed window runs no more commands
    auto it = controls_.find(id);
    if (it == controls_.end()) return;
    if (waiting_) {
      // Held until the exchange has ended; a timer's ticks fold into one, as when the thread
      // blocked.
      const bool tick_held = std::any_of(held_.begin(), held_.end(),
                                         [id](const Held& held) { return held.control == id; });
      if (it->second.timer == nullptr || !tick_held) held_.push_back({id, {}});
      return;
    }
    if (std::function<void()> handler = it->second.handler) handler();
  }

  // Runs what the user chose outside the controls' events (the list's menu), held as a click is
  // while an exchange is under way.
  void run_command(const std::function<void()>& command) {
    if (window_closed_) return;
    if (waiting_) {
      held_.push_back({0, command});
      return;
    }
    command();
  }

  void show_for_worker(const std::shared_ptr<PendingAnswer>& pending, const Text& text,
                       const Text& caption, MessageStyle style) {
    {
      std::lock_guard lock(mutex_);
      if (pending->answered) return;
    }
    QMessageBox* box = make_box(text, caption, style, window_.get());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    worker_boxes_.emplace_back(box);
    QObject::connect(box, &QMessageBox::finished, box, [this, pending, style](int result) {
      answer(pending, button_of(result, style));
      // The window takes the focus back where the box had it; it returns to its own control.
      const QWidget* active = QApplication::activeWindow();
      if (active == nullptr || qobject_cast<const QMessageBox*>(active) != nullptr) {
        give_focus_back(window_ ? window_->focusWidget() : nullptr);
      }
    });
    box->show();
  }

  void answer(const std::shared_ptr<PendingAnswer>& pending, MessageButton button) {
    std::lock_guard lock(mutex_);
    if (pending->answered) return;
    pending->answered = true;
    pending->promise.set_value(button);
    std::erase(pending_, pending);
  }

  // Ends the worker side: open worker boxes are answered with cancel and closed, later ones
  // answer cancel at once, and the worker threads are waited for.
  void shut_down() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      shut_down_ = true;
      for (const auto& pending : pending_) {
        if (!pending->answered) {
          pending->answered = true;
          pending->promise.set_value(MessageButton::cancel);
        }
      }
      pending_.clear();
      threads.swap(threads_);
    }
    for (const QPointer<QMessageBox>& box : worker_boxes_) delete box.data();
    worker_boxes_.clear();
    for (std::thread& thread : threads) thread.join();
  }

  void centre() {
    const QScreen* screen = window_->screen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    window_->move(area.center() - QPoint(outer_.width() / 2, outer_.height() / 2));
  }

  // Where the window manager draws a frame, the client area shrinks by it so the outer size
  // stays as asked.
  void keep_outer_size() {
    const QSize frame = window_->frameGeometry().size() - window_->geometry().size();
    const QSize client = outer_ - frame;
    if (client != window_->size() && client.isValid()) {
      window_->setFixedSize(client);
      centre();
    }
  }

  QWidget* widget_of(ControlId id) const {
    auto it = controls_.find(id);
    return it != controls_.end() ? it->second.widget : nullptr;
  }
  QTimer* timer_of(ControlId id) const {
    auto it = controls_.find(id);
    return it != controls_.end() ? it->second.timer : nullptr;
  }
  QComboBox* combo_of(ControlId id) const { return qobject_cast<QComboBox*>(widget_of(id)); }
  QTableView* table_of(ControlId id) const { return qobject_cast<QTableView*>(widget_of(id)); }
  static ListModel& model_of(const QTableView& table) {
    return *static_cast<ListModel*>(table.model());
  }

  std::unique_ptr<QApplication> own_app_;
  std::unique_ptr<QObject> context_;  // receives the worker's calls on the window's thread
  std::unique_ptr<WindowWatcher> watcher_;
  std::unique_ptr<QWidget> window_;
  QSize outer_;
  std::map<ControlId, Entry> controls_;
  std::thread::id window_thread_;
  std::atomic<bool> window_closed_{false};  // read by workers
  std::vector<QPointer<QMessageBox>> worker_boxes_;
  QPointer<QWidget> first_focus_;  // holds the caret when the window shows
  std::unique_ptr<ExchangeWorker> exchange_worker_;
  std::unique_ptr<ScopedExchangeWait> exchange_wait_;
  // A click or tick (by its control) or a menu's choice (its command) that came during an
  // exchange.
  struct Held {
    ControlId control = 0;
    std::function<void()> command;
  };
  bool waiting_ = false;    // an exchange is under way (wait_for)
  std::vector<Held> held_;  // what came during it, in order

  std::mutex mutex_;  // guards the members below, shared with worker threads
  bool shut_down_ = false;
  std::vector<std::shared_ptr<PendingAnswer>> pending_;
  std::vector<std::thread> threads_;
};

bool WindowWatcher::eventFilter(QObject* object, QEvent* event) {
  ui_.window_event(event->type());
  return QObject::eventFilter(object, event);
}

}  // namespace

std::unique_ptr<Ui> make_qt_ui(int& argc, char** argv) {
  return std::make_unique<QtUi>(argc, argv);
}

std::unique_ptr<Ui> make_ui(int& argc, char** argv) { return make_qt_ui(argc, argv); }

}  // namespace quillax::platform
