// The main window over the Qt backend, headless (QT_QPA_PLATFORM=offscreen).
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include "app/startup.h"
#include "form/main_window.h"
#include "platform/codepage.h"
#include "platform/qt/qt_ui.h"
#include "support/paint_counter.h"
#include "support/window_conformance.h"

using quillax::Control;
using quillax::gbk;
using quillax::MainWindow;
using quillax::MessageButton;
using quillax::MessageStyle;
using quillax::Text;

// Registered so that QTest::addColumn and QFETCH can carry these enum types as data columns.
Q_DECLARE_METATYPE(MessageStyle)
Q_DECLARE_METATYPE(MessageButton)
Q_DECLARE_METATYPE(QMessageBox::Icon)

namespace {

// Converts the form's multibyte Text to QString through UTF-16 using the fixed code page, so
// expected texts from main_form compare against what the widgets show.
QString qt_text(const Text& text) {
  const std::u16string wide = quillax::platform::multibyte_to_wide(text, 936);
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

// A visible message box that is not modal (a worker's), or null.
QMessageBox* worker_box() {
  // Returns the first visible QMessageBox among the top-level widgets, modal or not; tests call it
  // only while a single box can be open.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

// Repeats `step` every few milliseconds on the window's thread until it returns true.
void repeat_until(const std::function<bool()>& step) {
  // Parented to qApp so it outlives this call. Running every 5 ms, it keeps polling from inside
  // the nested loop of a modal box, where code after show_message cannot yet run. It deletes
  // itself once step returns true.
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
    if (step()) timer->deleteLater();
  });
  timer->start(5);
}

}  // namespace

// One window_ over one Qt Ui is built in initTestCase and shared by every private slot, which
// QtTest runs in declaration order. Each test therefore restores what it changes: handlers,
// enabled states, the timer period and list contents.
class QtWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void keyboardWalksTheFormInReadingOrder();
  void enterInAnEditBoxRunsItsButton();
  void focusReturnsWhereItWasWhenABoxCloses_data();
  void focusReturnsWhereItWasWhenABoxCloses();
  void aBoxForAHugeTitleFitsTheScreenAndKeysStillAnswer_data();
  void aBoxForAHugeTitleFitsTheScreenAndKeysStillAnswer();
  void listFollowsAHighContrastTheme();
  void windowHasItsCaptionSizeAndFixedFrame();
  void everyControlStandsAtItsPlaceWithItsText();
  void passwordBoxShowsAsterisks();
  void screenReadersNameEveryInput();
  void controlOperations();
  void tooltipShowsOnTheDisabledButtonAndRightClickOpensTheListMenu();
  void fillingTheListPaintsOncePerFrameNotPerRow();
  void clickRunsTheBoundHandler();
  void droppedListOpensBelowTheBoxAndScrollsPast160Pixels();
  void showMessageOnTheWindowThread_data();
  void showMessageOnTheWindowThread();
  void showMessageFromAWorkerLeavesTheWindowUsable();
  void boxButtonsSpeakTheUserLanguageAndKeysAnswer();
  void messageBoxesShowServerTextAsPlainText_data();
  void messageBoxesShowServerTextAsPlainText();
  void openUrlHandsTheBrowserOneEncodedAddress();
  void pauseLetsTimerEventsRunAndDoesNotReturnEarly();
  void pauseOfZeroOrLessHandlesNothing();
  void idleTimerNeverFires();
  void timerHandlerIsNeverNested();
  void screenshot();
  void startupShowsTheWindowAndEndsWhenItCloses();
  void closeDuringACommandEndsIt();
  void cleanupTestCase();

 public slots:
  // Stands in for the browser while openUrlHandsTheBrowserOneEncodedAddress runs.
  void browserOpens(const QUrl& url) { opened_.push_back(url); }

 private:
  // Finds a control's widget by the object name control_<id> that the Qt backend gives it; returns
  // null if there is none.
  QWidget* control(Control c) const {
    return top_->findChild<QWidget*>(QStringLiteral("control_%1").arg(window_->id(c)));
  }

  // Declared before window_ so the window is destroyed first; cleanupTestCase resets them in the
  // same order.
  std::unique_ptr<quillax::platform::Ui> ui_;
  std::unique_ptr<MainWindow> window_;
  // The shared window's top-level widget, found by its object name main_window after show.
  QWidget* top_ = nullptr;
  // Counts Timer1 ticks through the handler bound in initTestCase; tests reset it to zero before
  // use.
  int ticks_ = 0;
  std::vector<QUrl> opened_;
};

void QtWindowTest::initTestCase() {
  // Static so they stay valid after this function returns, as Qt requires of the argc and argv an
  // application is built from.
  static int argc = 1;
  static char name[] = "qt_window_test";
  static char* argv[] = {name, nullptr};
  ui_ = quillax::platform::make_qt_ui(argc, argv);
  window_ = std::make_unique<MainWindow>(*ui_);
  window_->create();
  // Later tests that count ticks rely on this binding; timerHandlerIsNeverNested binds it again
  // after its check.
  window_->on_event(Control::Timer1, [this] { ++ticks_; });
  window_->show();
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String("main_window")) top_ = widget;
  }
  QVERIFY(top_ != nullptr);
  // Waits until the window is exposed so that later focus and geometry checks see a mapped window.
  QVERIFY(QTest::qWaitForWindowExposed(top_));
}

// At start the caret is in 账号; Tab walks the controls as they read, left to right and top to
// bottom, and Shift+Tab walks back.
void QtWindowTest::keyboardWalksTheFormInReadingOrder() {
  // Focus checks need the window to be active, not only shown.
  QVERIFY(QTest::qWaitForWindowActive(top_));
  QCOMPARE(QApplication::focusWidget(), control(Control::Edit1));
  const Control order[] = {Control::Edit2,   Control::Button1, Control::Combo1,  Control::Button2,
                           Control::Button3, Control::Edit3,   Control::Button4, Control::Button5,
                           Control::List1,   Control::Edit1};
  for (const Control next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), control(next));
  }
  // Backtab from Edit1 wraps to List1, then goes on to Button5.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  QCOMPARE(QApplication::focusWidget(), control(Control::List1));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  QCOMPARE(QApplication::focusWidget(), control(Control::Button5));
}

// Enter in 账号 or 密码 logs in, in the interval box it arms the timed update, as a click on the
// button would: not while the button is disabled.
void QtWindowTest::enterInAnEditBoxRunsItsButton() {
  QVERIFY(QTest::qWaitForWindowActive(top_));
  std::vector<Control> ran;
  for (const Control button : {Control::Button1, Control::Button4}) {
    window_->on_event(button, [&ran, button] { ran.push_back(button); });
  }
  // Return in 账号 and 密码 runs Button1 and in the interval box runs Button4; the keypad Enter after
  // this gives the fourth run.
  for (const Control edit : {Control::Edit1, Control::Edit2, Control::Edit3}) {
    control(edit)->setFocus();
    QTest::keyClick(control(edit), Qt::Key_Return);
  }
  QTest::keyClick(control(Control::Edit1), Qt::Key_Enter);  // the keypad's Enter
  QCOMPARE(ran, (std::vector<Control>{Control::Button1, Control::Button1, Control::Button4,
                                      Control::Button1}));
  // A disabled button is not run from Enter either, so ran stays at four.
  window_->set_enabled(Control::Button1, false);
  QTest::keyClick(control(Control::Edit1), Qt::Key_Return);
  window_->set_enabled(Control::Button1, true);
  QCOMPARE(ran.size(), std::size_t{4});
  // Unbound so that later clicks and key presses reach no lambda that holds a reference to the
  // destroyed ran.
  window_->on_event(Control::Button1, {});
  window_->on_event(Control::Button4, {});
}

void QtWindowTest::focusReturnsWhereItWasWhenABoxCloses_data() {
  QTest::addColumn<bool>("from_worker");
  QTest::newRow("window's thread") << false;
  QTest::newRow("worker") << true;
}

// The box takes the keyboard while it is open; once answered, the caret is back in the control
// that had it, so the seller types on where they were.
void QtWindowTest::focusReturnsWhereItWasWhenABoxCloses() {
  QFETCH(bool, from_worker);
  QVERIFY(QTest::qWaitForWindowActive(top_));
  QWidget* edit = control(Control::Edit3);
  // The caret is put in Edit3, not the default Edit1, so finding it back there proves focus was
  // restored rather than reset.
  edit->setFocus();
  QCOMPARE(QApplication::focusWidget(), edit);
  QWidget* focus_in_box = nullptr;
  // Records where focus is while the box is open, then answers it with Return.
  const auto answer = [&focus_in_box](QMessageBox* box) {
    focus_in_box = QApplication::focusWidget();
    QTest::keyClick(box, Qt::Key_Return);
  };
  if (from_worker) {
    std::thread worker([this] { window_->show_message(gbk("公告"), gbk("公告")); });
    // The worker's box must also become the active window so that the keyboard reaches it.
    QTRY_VERIFY(worker_box() != nullptr && QApplication::activeWindow() == worker_box());
    answer(worker_box());
    QTRY_VERIFY(worker_box() == nullptr);
    worker.join();
  } else {
    // On the window's thread show_message blocks until the box is answered, so the answer is
    // scheduled first and runs from the timer inside the box's loop.
    repeat_until([&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || QApplication::activeWindow() != box) return false;
      answer(box);
      return true;
    });
    window_->show_message(gbk("登录成功"), gbk("信息："));
  }
  // While the box was open, focus sat inside it and not on the edit.
  QVERIFY(focus_in_box != nullptr && focus_in_box != edit);
  QTRY_COMPARE(QApplication::focusWidget(), edit);
  QCOMPARE(QApplication::activeWindow(), top_);
}

void QtWindowTest::aBoxForAHugeTitleFitsTheScreenAndKeysStillAnswer_data() {
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<bool>("from_worker");
  QTest::addColumn<int>("key");
  QTest::addColumn<MessageButton>("want");
  // The titles are 10 000 Chinese characters without a space, one 10 000-letter word, 10 240
  // letters that are cut to 10 000 plus …, and 300 one-character lines.
  const QString chinese = QString(QStringLiteral("新版本发布")).repeated(2000);
  const QString one_word = QString(QLatin1Char('x')).repeated(10000);
  QString letters;
  for (int i = 0; i < 10240; ++i) letters += QLatin1Char(static_cast<char>('a' + i % 26));
  const QString cut = letters.left(10000) + QStringLiteral("…");
  const QString lines = QString(QStringLiteral("公\n")).repeated(300);
  QTest::newRow("Chinese, Y") << chinese << chinese << false << int(Qt::Key_Y)
                              << MessageButton::yes;
  QTest::newRow("Chinese, N") << chinese << chinese << false << int(Qt::Key_N) << MessageButton::no;
  QTest::newRow("one long word, Enter")
      << one_word << one_word << false << int(Qt::Key_Return) << MessageButton::yes;
  QTest::newRow("a longer word, cut, from the worker")
      << letters << cut << true << int(Qt::Key_Y) << MessageButton::yes;
  QTest::newRow("Chinese, from the worker")
      << chinese << chinese << true << int(Qt::Key_N) << MessageButton::no;
  QTest::newRow("300 lines") << lines << lines << false << int(Qt::Key_Return)
                             << MessageButton::yes;
}

// A long announcement title (a word longer than any line, Chinese without a space, line after
// line): the box stands centred on the window inside the screen's work area, the text wraps,
// anywhere if it must, and scrolls inside it, at most 10 000 characters of it there, the
// buttons in view, and the keys answer as ever; from the window's thread as from the worker's.
void QtWindowTest::aBoxForAHugeTitleFitsTheScreenAndKeysStillAnswer() {
  QFETCH(QString, title);
  QFETCH(QString, shown);
  QFETCH(bool, from_worker);
  QFETCH(int, key);
  QFETCH(MessageButton, want);
  QRect frame;
  QRect area;
  QString seen;
  bool scrolls = false;
  bool buttons_in_view = true;
  int shown_for = 0;
  // The box is inspected on the tenth poll that finds it, about 50 ms at the 5 ms interval, so its
  // layout has settled before geometry and scroll range are read. Then the row's key answers it.
  repeat_until([&] {
    QMessageBox* box =
        from_worker ? worker_box() : qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return false;
    if (++shown_for < 10) return false;  // looked at once it has settled
    frame = box->frameGeometry();
    area = box->screen()->availableGeometry();
    if (auto* view = box->findChild<QPlainTextEdit*>()) {
      seen = view->toPlainText();
      // Counts as scrolling only if the view is shown and its vertical bar has room to move.
      scrolls = view->isVisible() && view->verticalScrollBar()->maximum() > 0;
    }
    for (QAbstractButton* button : box->buttons()) {
      const QRect place(button->mapTo(box, QPoint(0, 0)), button->size());
      buttons_in_view = buttons_in_view && button->isVisible() && box->rect().contains(place);
    }
    QTest::keyClick(box, static_cast<Qt::Key>(key));
    return true;
  });
  // The QString title goes back to the form's multibyte Text, which is what show_message takes.
  const Text text = quillax::platform::wide_to_multibyte(
      std::u16string_view(reinterpret_cast<const char16_t*>(title.utf16()),
                          static_cast<std::size_t>(title.size())),
      936);
  // cancel stands for "not yet answered"; the keys answer yes or no, so the wait ends when the
  // value changes.
  std::atomic<MessageButton> answer{MessageButton::cancel};
  if (from_worker) {
    std::thread worker([this, &text, &answer] {
      answer = window_->show_message(text, gbk("公告"), MessageStyle::yes_no);
    });
    // QTRY_VERIFY keeps the event loop running while the worker waits, which lets the polling
    // timer find and answer the box.
    QTRY_VERIFY(answer != MessageButton::cancel);
    worker.join();
  } else {
    answer = window_->show_message(text, gbk("公告"), MessageStyle::yes_no);
  }
  QCOMPARE(answer.load(), want);
  const QString place = QStringLiteral("box %1x%2 at %3,%4")
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(frame.x())
                            .arg(frame.y());
  // The whole frame, title bar included, must lie within the screen's available geometry.
  QVERIFY2(area.contains(frame), qPrintable(place));
  // The window is centred on the screen and smaller than the box: so is the box.
  QVERIFY2((frame.center() - top_->frameGeometry().center()).manhattanLength() <= 2,
           qPrintable(place));
  QCOMPARE(seen, shown);
  QVERIFY(scrolls);
  QVERIFY(buttons_in_view);

  // An ordinary box keeps its ordinary shape: the text in its label, nothing to scroll.
  bool plain_label = false;
  // A short message on the window's thread follows, to check that the huge-text layout does not
  // carry over to an ordinary box.
  repeat_until([&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return false;
    plain_label = box->findChild<QPlainTextEdit*>() == nullptr;
    frame = box->frameGeometry();
    QTest::keyClick(box, Qt::Key_Return);
    return true;
  });
  window_->show_message(gbk("登录成功"), gbk("信息："));
  QVERIFY(plain_label);
  // The ordinary box is centred on the window too, within 2 pixels.
  QVERIFY((frame.center() - top_->frameGeometry().center()).manhattanLength() <= 2);
}

// The list keeps its white background under ordinary themes; under a high-contrast one it takes
// the theme's colours, and goes back when the theme does.
void QtWindowTest::listFollowsAHighContrastTheme() {
  // The list's widget is a QTableView, as everyControlStandsAtItsPlaceWithItsText checks with
  // qobject_cast.
  auto* list = static_cast<QTableView*>(control(Control::List1));
  const QPalette ordinary = QApplication::palette();
  QCOMPARE(list->palette().color(QPalette::Base), QColor(Qt::white));
  QCOMPARE(list->palette().color(QPalette::Text), QColor(Qt::black));

  QPalette dark = ordinary;  // an ordinary dark theme is no reason to give up the design
  dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
  dark.setColor(QPalette::WindowText, Qt::white);
  QApplication::setPalette(dark);
  QCoreApplication::sendPostedEvents();  // the theme's change arrives as a posted event
  QCoreApplication::processEvents();
  // A dark Window colour alone leaves the list's white background in place.
  QCOMPARE(list->palette().color(QPalette::Base), QColor(Qt::white));

  // This palette, with black backgrounds and white text, is taken as a high-contrast theme: the
  // list adopts its Base, Text and Highlight colours.
  QPalette high = ordinary;
  for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase}) {
    high.setColor(role, Qt::black);
  }
  for (const auto role : {QPalette::WindowText, QPalette::Text}) high.setColor(role, Qt::white);
  high.setColor(QPalette::Highlight, QColor(0x1a, 0xeb, 0xff));
  QApplication::setPalette(high);
  // QTRY_COMPARE because the list picks up the palette change only after the event reaches it.
  QTRY_COMPARE(list->palette().color(QPalette::Base), QColor(Qt::black));
  QCOMPARE(list->palette().color(QPalette::Text), QColor(Qt::white));
  QCOMPARE(list->palette().color(QPalette::Highlight), QColor(0x1a, 0xeb, 0xff));

  QApplication::setPalette(ordinary);
  QTRY_COMPARE(list->palette().color(QPalette::Base), QColor(Qt::white));
  QCOMPARE(list->palette().color(QPalette::Text), QColor(Qt::black));
}

void QtWindowTest::windowHasItsCaptionSizeAndFixedFrame() {
  QCOMPARE(top_->windowTitle(), QStringLiteral("Quillax上架助手1.2"));
  // frameGeometry includes the title bar and borders; this is the outer 320×350 that the fake's
  // outer_width and outer_height also report.
  QCOMPARE(top_->frameGeometry().size(), QSize(320, 350));
  // Equal minimum and maximum sizes fix the size, so the resize below must leave it as it was.
  QCOMPARE(top_->minimumSize(), top_->maximumSize());
  const Qt::WindowFlags flags = top_->windowFlags();
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QVERIFY(flags & Qt::WindowMinimizeButtonHint);
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  const QSize before = top_->size();
  top_->resize(600, 600);
  QCOMPARE(top_->size(), before);
  // The icon the desktop's menu shows.
  for (const int size : {16, 48, 256}) {
    // QUILLAX_ICON_DIR is set at build time; each installed size must match the window icon pixel
    // for pixel once both are brought to the same format.
    const QString installed = QStringLiteral(QUILLAX_ICON_DIR "/%1x%1/apps/quillax.png").arg(size);
    const QImage want = QImage(installed).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVERIFY2(!want.isNull(), qPrintable(installed));
    QCOMPARE(top_->windowIcon().pixmap(size).toImage().convertToFormat(
                 QImage::Format_ARGB32_Premultiplied),
             want);
  }
  // The window starts centred on the screen's available area, within 2 pixels in Manhattan
  // distance.
  const QPoint centre = top_->screen()->availableGeometry().center();
  QVERIFY((top_->frameGeometry().center() - centre).manhattanLength() <= 2);
}

void QtWindowTest::everyControlStandsAtItsPlaceWithItsText() {
  for (const quillax::ControlSpec& entry : quillax::main_form().controls) {
    const QString name = qt_text(entry.name);
    // Timers have no widget, so they are skipped.
    if (entry.kind == quillax::platform::ControlKind::timer) continue;
    QWidget* widget = control(entry.control);
    QVERIFY2(widget != nullptr, qPrintable(name));
    QCOMPARE(widget->geometry(),
             QRect(entry.rect.left, entry.rect.top, entry.rect.width, entry.rect.height));
    QVERIFY2(widget->isVisible(), qPrintable(name));
    QString shown;
    // Only labels, line edits and push buttons have their text read; for any other kind, shown
    // stays empty, so the entry's text must be empty for the comparison to hold.
    if (auto* label = qobject_cast<QLabel*>(widget)) shown = label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) shown = edit->text();
    if (auto* button = qobject_cast<QPushButton*>(widget)) shown = button->text();
    QCOMPARE(shown, qt_text(entry.text));
  }
  QCOMPARE(qobject_cast<QLabel*>(control(Control::Label4))->text(),
           QStringLiteral("定时更新间隔(分钟)："));
  QCOMPARE(qobject_cast<QLineEdit*>(control(Control::Edit3))->text(), QStringLiteral("90"));

  auto* combo = qobject_cast<QComboBox*>(control(Control::Combo1));
  QVERIFY(combo != nullptr);
  // Not editable: the seller can only pick one of the entries.
  QVERIFY(!combo->isEditable());

  auto* list = qobject_cast<QTableView*>(control(Control::List1));
  QVERIFY(list != nullptr);
  QCOMPARE(list->model()->columnCount(), 3);
  const QStringList headers{QStringLiteral("No"), QStringLiteral("产品名称"),
                            QStringLiteral("状态")};
  const int widths[] = {30, 200, 50};
  for (int column = 0; column < 3; ++column) {
    QCOMPARE(list->model()->headerData(column, Qt::Horizontal).toString(), headers[column]);
    QCOMPARE(list->columnWidth(column), widths[column]);
  }
  QVERIFY(list->horizontalHeader()->isVisible());
  QVERIFY(list->horizontalHeader()->sectionsMovable());
  QVERIFY(list->showGrid());
  // Single cells are selected, not whole rows; controlOperations checks that a click selects the
  // row's first cell.
  QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectItems);
  QCOMPARE(list->palette().color(QPalette::Base), QColor(Qt::white));

  QCOMPARE(window_->timer_period(), 0);  // 时钟1 idle until the timed update is armed
}

void QtWindowTest::passwordBoxShowsAsterisks() {
  auto* edit = qobject_cast<QLineEdit*>(control(Control::Edit2));
  QVERIFY(edit != nullptr);
  QTest::keyClicks(edit, QStringLiteral("pw1!"));
  // The box displays one asterisk per typed character, while the window's text returns what was
  // typed.
  QCOMPARE(edit->displayText(), QStringLiteral("****"));
  QCOMPARE(window_->text(Control::Edit2), Text("pw1!"));
  // Cleared so later tests find an empty password box.
  edit->clear();
}

// What a screen reader hears: each input is named by the label before it and related to it, the
// password field says it is one, and the list has a name although no label stands by it.
void QtWindowTest::screenReadersNameEveryInput() {
  const struct {
    Control control;
    Control label;
    QString name;
  } labelled[] = {
      {Control::Edit1, Control::Label1, QStringLiteral("账号：")},
      {Control::Edit2, Control::Label2, QStringLiteral("密码：")},
      {Control::Combo1, Control::Label3, QStringLiteral("供应：")},
      {Control::Edit3, Control::Label4, QStringLiteral("定时更新间隔(分钟)：")},
  };
  for (const auto& c : labelled) {
    QAccessibleInterface* input = QAccessible::queryAccessibleInterface(control(c.control));
    QVERIFY(input != nullptr);
    bool related = false;
    // Every Label relation must point to the label control, and that label's accessible name must
    // be its text.
    for (const auto& [other, relation] : input->relations(QAccessible::Label)) {
      related = related || (other->object() == control(c.label) && relation == QAccessible::Label);
      QCOMPARE(other->text(QAccessible::Name), c.name);
    }
    QVERIFY2(related, qPrintable(c.name));
    // A combo box's own name is its entry; the relation above names the box.
    if (c.control != Control::Combo1) QCOMPARE(input->text(QAccessible::Name), c.name);
  }
  // Edit2 is announced as editable text with the password state, and Edit1 is not.
  QAccessibleInterface* password = QAccessible::queryAccessibleInterface(control(Control::Edit2));
  QCOMPARE(password->role(), QAccessible::EditableText);
  QVERIFY(password->state().passwordEdit);
  QVERIFY(!QAccessible::queryAccessibleInterface(control(Control::Edit1))->state().passwordEdit);
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(control(Control::List1));
  // The list reads as a table named 产品 although no label stands by it.
  QCOMPARE(list->role(), QAccessible::Table);
  QCOMPARE(list->text(QAccessible::Name), QStringLiteral("产品"));
}

void QtWindowTest::tooltipShowsOnTheDisabledButtonAndRightClickOpensTheListMenu() {
  const std::vector<std::string> failures = quillax::testing::check_tooltip_and_menu(*window_);
  for (const std::string& failure : failures) qWarning("%s", failure.c_str());
  QVERIFY(failures.empty());

  QWidget* button = control(Control::Button4);
  window_->set_enabled(Control::Button4, false);
  // Set while the button is disabled; the help event below stands in for a hover on it.
  window_->set_tooltip(Control::Button4, gbk("下次运行：2026-12-13 05:00"));
  QCOMPARE(button->toolTip(), QStringLiteral("下次运行：2026-12-13 05:00"));
  QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(button, &hover);
  QTRY_VERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(), QStringLiteral("下次运行：2026-12-13 05:00"));
  QToolTip::hideText();
  window_->set_tooltip(Control::Button4, {});
  window_->set_enabled(Control::Button4, true);

  // A right click on the list shows the entries, the last with its check mark; choosing one
  // (by its key, too) runs its handler.
  std::vector<int> chosen;
  auto* list = qobject_cast<QTableView*>(control(Control::List1));
  // Sends a mouse context-menu event to the viewport, then polls up to 100 times, 50 ms apart, for
  // the visible menu named list_menu; returns null if it never shows.
  const auto show_menu = [list]() -> QMenu* {
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10),
                            list->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(list->viewport(), &click);
    QMenu* menu = nullptr;
    for (int tries = 0; tries < 100; ++tries) {
      menu = list->findChild<QMenu*>(QStringLiteral("list_menu"));
      if (menu != nullptr && menu->isVisible()) return menu;
      QTest::qWait(50);
    }
    return nullptr;
  };
  // First pass: the third entry is checked and the second entry is triggered (index 1). Second
  // pass: the third entry is unchecked and chosen by its R mnemonic (index 2). The handler
  // therefore receives the entry's 0-based position.
  for (const bool checked : {true, false}) {
    window_->set_list_menu(
        {gbk("打开上架记录"), gbk("打开日志"),
         quillax::platform::MenuEntry(gbk("开机后自动恢复定时更新(&R)"), checked)},
        [&chosen](int index) { chosen.push_back(index); });
    QMenu* menu = show_menu();
    QVERIFY(menu != nullptr);
    QCOMPARE(menu->actions().size(), 3);
    QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("打开上架记录"));
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("打开日志"));
    QVERIFY(!menu->actions().at(1)->isCheckable());
    QCOMPARE(menu->actions().at(2)->text(), QStringLiteral("开机后自动恢复定时更新(&R)"));
    QVERIFY(menu->actions().at(2)->isCheckable());
    QCOMPARE(menu->actions().at(2)->isChecked(), checked);
    if (checked) {
      menu->actions().at(1)->trigger();
      menu->close();
    } else {
      QTest::keyClick(menu, Qt::Key_R);
    }
  }
  // QTRY_COMPARE because the key's choice may be delivered after the loop has ended.
  QTRY_COMPARE(chosen, (std::vector<int>{1, 2}));
  // An empty menu and handler so that later right clicks reach no lambda holding chosen.
  window_->set_list_menu({}, {});
}

void QtWindowTest::controlOperations() {
  const std::vector<std::string> failures = quillax::testing::check_control_operations(*window_);
  for (const std::string& failure : failures) qWarning("%s", failure.c_str());
  QVERIFY(failures.empty());
  // The list view keeps each row's value apart from what it shows.
  auto* list = qobject_cast<QTableView*>(control(Control::List1));
  // Column 1 shows the name while list_value returns the row's value, both as
  // check_control_operations left them.
  QCOMPARE(list->model()->index(0, 1).data().toString(), QStringLiteral("联通号卡"));
  QCOMPARE(window_->list_value(0), 42);

  // A click anywhere in a row selects the row's first cell only.
  window_->list_set_cell(0, 2, "null");
  const QRect status_cell = list->visualRect(list->model()->index(0, 2));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, status_cell.center());
  QTRY_COMPARE(list->currentIndex().column(), 0);
  QCOMPARE(list->currentIndex().row(), 0);
  QCOMPARE(list->selectionModel()->selectedIndexes().size(), 1);
  QCOMPARE(list->selectionModel()->selectedIndexes().front().column(), 0);
}

void QtWindowTest::fillingTheListPaintsOncePerFrameNotPerRow() {
  auto* list = qobject_cast<QTableView*>(control(Control::List1));
  quillax::testing::PaintCounter counter;
  // Counts paint events on the viewport, where the rows are drawn.
  list->viewport()->installEventFilter(&counter);
  window_->list_clear();
  constexpr int kRows = 400;
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < kRows; ++i) {
    const int row = window_->list_add_row();
    window_->list_set_cell(row, 1, gbk("号卡 " + std::to_string(i)));
    // Events are processed after each row, giving the list every chance to paint; paints must
    // still be grouped per frame.
    window_->process_events();
  }
  // At most one paint a frame (16 ms; twice that allowed), however slowly the rows came.
  const qint64 elapsed = clock.elapsed();
  // Worked: 400 rows over 160 ms allow 2*160/16+2 = 22 paints.
  QVERIFY2(counter.paints <= 2 * elapsed / 16 + 2,
           qPrintable(QStringLiteral("%1 paints in %2 ms").arg(counter.paints).arg(elapsed)));
  // The frame after the last row paints it.
  const int painted = counter.paints;
  // The last rows still reach the screen: at least one more paint comes after the loop.
  QTRY_VERIFY(counter.paints > painted);
  // Updates are back on once the batch has been painted.
  QVERIFY(list->updatesEnabled());
  list->viewport()->removeEventFilter(&counter);
  window_->list_clear();
}

void QtWindowTest::clickRunsTheBoundHandler() {
  int clicks = 0;
  window_->on_event(Control::Button2, [&clicks] { ++clicks; });
  auto* button = qobject_cast<QPushButton*>(control(Control::Button2));
  QTest::mouseClick(button, Qt::LeftButton);
  QCOMPARE(clicks, 1);
  // A click on a disabled button runs nothing, and neither does a click after unbinding.
  window_->set_enabled(Control::Button2, false);
  QTest::mouseClick(button, Qt::LeftButton);
  QCOMPARE(clicks, 1);
  window_->set_enabled(Control::Button2, true);
  window_->on_event(Control::Button2, {});
  QTest::mouseClick(button, Qt::LeftButton);
  QCOMPARE(clicks, 1);
}

void QtWindowTest::droppedListOpensBelowTheBoxAndScrollsPast160Pixels() {
  auto* combo = qobject_cast<QComboBox*>(control(Control::Combo1));
  QVERIFY(combo != nullptr);
  const int before = combo->count();
  // 30 entries are more than fit in 160 pixels, so the list must scroll; entry before+12 is chosen
  // to check it is scrolled into view.
  for (int i = 0; i < 30; ++i) window_->combo_add(gbk("供应商 " + std::to_string(i)), i);
  window_->combo_select(before + 12);
  combo->showPopup();
  QWidget* popup = combo->view()->window();
  QVERIFY(popup != top_);
  QTRY_VERIFY(popup->isVisible());
  const QRect box(combo->mapToGlobal(QPoint(0, 0)), combo->size());
  const QRect dropped = popup->frameGeometry();
  // QRect::bottom is the last row of pixels, so the popup starts on the pixel just below the box.
  QCOMPARE(dropped.top(), box.bottom() + 1);
  QCOMPARE(dropped.left(), box.left());
  QCOMPARE(dropped.height(), 160);
  // The entries past the height scroll, and the chosen entry is in sight.
  QVERIFY(combo->view()->verticalScrollBar()->isVisible());
  QVERIFY(combo->view()->viewport()->rect().intersects(
      combo->view()->visualRect(combo->view()->currentIndex())));
  combo->hidePopup();
  QTRY_VERIFY(!popup->isVisible());
  // Closing the popup without choosing keeps the selection made before.
  QCOMPARE(window_->combo_selection(), before + 12);
}

void QtWindowTest::showMessageOnTheWindowThread_data() {
  QTest::addColumn<QString>("caption");
  QTest::addColumn<MessageStyle>("style");
  QTest::addColumn<QMessageBox::StandardButton>("press");
  QTest::addColumn<QString>("want_caption");
  QTest::addColumn<QMessageBox::Icon>("want_icon");
  QTest::addColumn<MessageButton>("want");

  QTest::newRow("stop with caption")
      << QStringLiteral("失败") << MessageStyle::stop << QMessageBox::Ok << QStringLiteral("失败")
      << QMessageBox::Critical << MessageButton::ok;
  QTest::newRow("plain without caption")
      << QString() << MessageStyle::plain << QMessageBox::Ok << QStringLiteral("信息：")
      << QMessageBox::NoIcon << MessageButton::ok;
  QTest::newRow("yes_no answered yes")
      << QStringLiteral("公告") << MessageStyle::yes_no << QMessageBox::Yes
      << QStringLiteral("公告") << QMessageBox::NoIcon << MessageButton::yes;
  QTest::newRow("yes_no answered no")
      << QStringLiteral("公告") << MessageStyle::yes_no << QMessageBox::No << QStringLiteral("公告")
      << QMessageBox::NoIcon << MessageButton::no;
}

void QtWindowTest::showMessageOnTheWindowThread() {
  QFETCH(QString, caption);
  QFETCH(MessageStyle, style);
  QFETCH(QMessageBox::StandardButton, press);
  QFETCH(QString, want_caption);
  QFETCH(QMessageBox::Icon, want_icon);
  QFETCH(MessageButton, want);

  // The answer waits for a timer tick: ticks must keep coming while the box is open.
  ticks_ = 0;
  // A 10 ms period; the polling answer waits until ticks_ is non-zero, so the box is answered only
  // once a tick has run while it was open.
  window_->set_timer_period(10);
  QString seen_caption;
  QString seen_text;
  QMessageBox::Icon seen_icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons seen_buttons;
  Qt::WindowModality seen_modality = Qt::NonModal;
  repeat_until([&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || ticks_ == 0) return false;
    seen_caption = box->windowTitle();
    seen_text = box->text();
    seen_icon = box->icon();
    seen_buttons = box->standardButtons();
    seen_modality = box->windowModality();
    box->button(press)->click();
    return true;
  });
  // An empty caption is passed as an empty Text so the default caption applies.
  const MessageButton got = window_->show_message(
      gbk("店铺名称：号卡小店"),
      caption.toStdString().empty() ? Text() : gbk(caption.toStdString()), style);
  // Idles the timer again for the tests after this one.
  window_->set_timer_period(0);

  QCOMPARE(got, want);
  QCOMPARE(seen_caption, want_caption);
  QCOMPARE(seen_text, QStringLiteral("店铺名称：号卡小店"));
  QCOMPARE(seen_icon, want_icon);
  // Boxes on the window's thread are application modal.
  QCOMPARE(seen_modality, Qt::ApplicationModal);
  QCOMPARE(seen_buttons, style == MessageStyle::yes_no
                             ? QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No)
                             : QMessageBox::StandardButtons(QMessageBox::Ok));
  QVERIFY(ticks_ > 0);
}

void QtWindowTest::showMessageFromAWorkerLeavesTheWindowUsable() {
  std::atomic<int> answer{0};
  std::thread worker([this, &answer] {
    answer = static_cast<int>(
        window_->show_message(gbk("新版本发布"), gbk("公告"), MessageStyle::yes_no));
  });
  // The worker's box is not modal, so activeModalWidget stays null and the window keeps taking
  // input.
  QTRY_VERIFY(worker_box() != nullptr);
  QMessageBox* box = worker_box();
  QCOMPARE(box->windowTitle(), QStringLiteral("公告"));
  QCOMPARE(box->text(), QStringLiteral("新版本发布"));
  QVERIFY(QApplication::activeModalWidget() == nullptr);

  // The window still takes clicks while the worker waits.
  int clicks = 0;
  window_->on_event(Control::Button5, [&clicks] { ++clicks; });
  QTest::mouseClick(control(Control::Button5), Qt::LeftButton);
  QCOMPARE(clicks, 1);
  // Still unanswered: the worker is blocked inside show_message until the box is clicked.
  QCOMPARE(answer.load(), 0);

  box->button(QMessageBox::No)->click();
  worker.join();
  QCOMPARE(static_cast<MessageButton>(answer.load()), MessageButton::no);
  window_->on_event(Control::Button5, {});
}

// Run once in the test's own locale and once more under LANG=zh_CN.UTF-8 (see CMakeLists.txt).
void QtWindowTest::boxButtonsSpeakTheUserLanguageAndKeysAnswer() {
  // The locale decides which button words are expected.
  const bool chinese = QLocale().name() == QLatin1String("zh_CN");
  const QString ok = chinese ? QStringLiteral("确定") : QStringLiteral("OK");
  const QString yes = chinese ? QStringLiteral("是") : QStringLiteral("Yes");
  const QString no = chinese ? QStringLiteral("否") : QStringLiteral("No");
  struct Case {
    MessageStyle style;
    Qt::Key key;
    MessageButton want;
  };
  for (const Case& c : {Case{MessageStyle::yes_no, Qt::Key_Y, MessageButton::yes},
                        Case{MessageStyle::yes_no, Qt::Key_N, MessageButton::no},
                        Case{MessageStyle::plain, Qt::Key_Return, MessageButton::ok}}) {
    QStringList texts;
    repeat_until([&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return false;
      for (QAbstractButton* button : box->buttons()) {
        // What the user reads: the mnemonic's ampersand (and a "(&Y)" suffix) left out.
        texts << button->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)|&")));
      }
      QTest::keyClick(box, c.key);
      return true;
    });
    QCOMPARE(window_->show_message(gbk("公告"), gbk("公告"), c.style), c.want);
    // Sorted on both sides so that only the set of words is compared, not the order the buttons
    // stand in.
    texts.sort();
    QStringList want = c.style == MessageStyle::yes_no ? QStringList{yes, no} : QStringList{ok};
    want.sort();
    QCOMPARE(texts, want);
  }
}

void QtWindowTest::messageBoxesShowServerTextAsPlainText_data() {
  QTest::addColumn<bool>("from_worker");
  QTest::newRow("window's thread") << false;
  QTest::newRow("worker") << true;
}

void QtWindowTest::messageBoxesShowServerTextAsPlainText() {
  QFETCH(bool, from_worker);
  // A link, markup and entities, as an announcement or a shop name could carry them.
  const QString text =
      QStringLiteral("<a href=\"file:///etc/passwd\">x</a> 店铺<b>y</b> &lt;z&gt; &amp;");
  QString seen_text;
  Qt::TextFormat seen_format = Qt::AutoText;
  QString label_format;
  const auto inspect = [&](QMessageBox* box) {
    seen_text = box->text();
    seen_format = box->textFormat();
    // What the box's label really shows: plain text has no anchor to click.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
      label_format =
          label->textFormat() == Qt::PlainText ? QStringLiteral("plain") : QStringLiteral("rich");
    }
    // No for the yes/no box from the worker, Ok for the stop box on the window's thread.
    box->button(box->standardButtons() & QMessageBox::No ? QMessageBox::No : QMessageBox::Ok)
        ->click();
  };
  if (from_worker) {
    std::thread worker([this, &text] {
      window_->show_message(gbk(text.toStdString()), gbk("公告"), MessageStyle::yes_no);
    });
    QTRY_VERIFY(worker_box() != nullptr);
    inspect(worker_box());
    worker.join();
  } else {
    repeat_until([&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return false;
      inspect(box);
      return true;
    });
    window_->show_message(gbk(text.toStdString()), gbk("登录失败"), MessageStyle::stop);
  }
  // The markup comes back unchanged as text, and both the box and its label are plain text, so
  // nothing in it renders or links.
  QCOMPARE(seen_text, text);
  QCOMPARE(seen_format, Qt::PlainText);
  QCOMPARE(label_format, QStringLiteral("plain"));
}

void QtWindowTest::openUrlHandsTheBrowserOneEncodedAddress() {
  // Routes https URLs to browserOpens instead of a browser until the handler is unset below.
  QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "browserOpens");
  opened_.clear();
  // As an announcement's link could be written by anyone on the network path.
  window_->open_url(gbk("https://n.example/店 a\"b;$(touch x)<|>%zz"));
  // A call from a worker thread is delivered too; QTRY_COMPARE waits because delivery may come
  // after the call returns.
  std::thread worker([this] { window_->open_url("https://n.example/w\"x"); });
  worker.join();
  QTRY_COMPARE(opened_.size(), std::size_t{2});
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  // Each URL arrives as one address with the space, quote, angle brackets, bar, stray percent sign
  // and non-ASCII character percent-encoded, while the shell-like text stays inside the path.
  QCOMPARE(opened_[0].toEncoded(),
           QByteArray("https://n.example/%E5%BA%97%20a%22b;$(touch%20x)%3C%7C%3E%25zz"));
  QCOMPARE(opened_[1].toEncoded(), QByteArray("https://n.example/w%22x"));
}

void QtWindowTest::pauseLetsTimerEventsRunAndDoesNotReturnEarly() {
  ticks_ = 0;
  window_->set_timer_period(10);
  QElapsedTimer clock;
  clock.start();
  // The pause must last at least 150 ms, and ticks of the 10 ms timer must run during it.
  window_->pause_with_events(150);
  const qint64 elapsed = clock.elapsed();
  window_->set_timer_period(0);
  QVERIFY2(elapsed >= 150, qPrintable(QString::number(elapsed)));
  QVERIFY(ticks_ > 0);
}

void QtWindowTest::pauseOfZeroOrLessHandlesNothing() {
  bool ran = false;
  // A zero-delay single shot is left pending: pauses of 0 and -20 must not run it, while
  // process_events does.
  QTimer::singleShot(0, qApp, [&ran] { ran = true; });
  window_->pause_with_events(0);
  window_->pause_with_events(-20);
  QVERIFY(!ran);
  window_->process_events();
  QVERIFY(ran);
}

void QtWindowTest::idleTimerNeverFires() {
  ticks_ = 0;
  window_->set_timer_period(0);
  window_->pause_with_events(60);
  window_->set_timer_period(5);
  // A negative period is stored as 0, that is, idle.
  window_->set_timer_period(-1);
  QCOMPARE(window_->timer_period(), 0);
  window_->pause_with_events(60);
  QCOMPARE(ticks_, 0);
}

void QtWindowTest::timerHandlerIsNeverNested() {
  // The check may replace the Timer1 handler; the counter is bound again before verifying, so it
  // stays in place even if a failure ends this test.
  const std::vector<std::string> failures = quillax::testing::check_timer_never_nested(*window_);
  window_->on_event(Control::Timer1, [this] { ++ticks_; });
  for (const std::string& failure : failures) qWarning("%s", failure.c_str());
  QVERIFY(failures.empty());
}

void QtWindowTest::screenshot() {
  window_->list_clear();
  const char* const names[] = {"移动 138 靓号卡 39元套餐", "联通 大王卡 19元", "电信 星卡 29元",
                               "广电 192 号卡"};
  const char* const states[] = {"null", "已上架", "null", "12345"};
  for (int i = 0; i < 4; ++i) {
    const int row = window_->list_add_row();
    window_->list_set_cell(row, 0, std::to_string(i + 1));
    window_->list_set_cell(row, 1, gbk(names[i]));
    window_->list_set_cell(row, 2, gbk(states[i]));
    // The row's value is kept apart from the cells it shows.
    window_->list_set_value(row, 1000 + i);
  }
  window_->set_text(Control::Edit1, "shop001");
  window_->combo_select(0);
  // The screenshot needs a font able to draw Simplified Chinese, so the test fails early if none
  // is installed.
  QVERIFY2(!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty(),
           "no font for Simplified Chinese is installed (scripts/bootstrap installs one)");

  const QString path = QStringLiteral(QUILLAX_SCREENSHOT_DIR "/main_window.png");
  QDir().mkpath(QStringLiteral(QUILLAX_SCREENSHOT_DIR));
  // The list paints at the frame's end.
  QTRY_VERIFY(control(Control::List1)->updatesEnabled());
  const QPixmap shot = top_->grab();
  QVERIFY(!shot.isNull());
  QVERIFY2(shot.save(path, "PNG"), qPrintable(path));
  qInfo("screenshot: %s", qPrintable(path));
}

void QtWindowTest::startupShowsTheWindowAndEndsWhenItCloses() {
  static int argc = 1;
  static char name[] = "quillax";
  static char* argv[] = {name, nullptr};
  // A second Qt Ui and program alongside the shared window_; its main window is told apart from
  // top_ below.
  std::unique_ptr<quillax::platform::Ui> ui = quillax::platform::make_qt_ui(argc, argv);
  quillax::ProcessState state;
  state.market.cookie_jar = "sid=abc";

  // The announcement is still waiting for its answer when the window closes.
  std::atomic<int> announcement_answer{0};
  quillax::Handlers handlers;
  handlers.announcement = [&announcement_answer](MainWindow& window, quillax::ProcessState&) {
    announcement_answer =
        static_cast<int>(window.show_message(gbk("公告"), gbk("公告"), MessageStyle::yes_no));
  };
  bool was_shown = false;
  // Closes the program's window once it is visible and the announcement box is up, leaving the box
  // unanswered.
  repeat_until([&] {
    QWidget* main = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QLatin1String("main_window") && widget != top_) main = widget;
    }
    if (main == nullptr || !main->isVisible() || worker_box() == nullptr) return false;
    was_shown = true;
    main->close();
    return true;
  });

  QCOMPARE(quillax::run_program(*ui, state, handlers), 0);
  QVERIFY(was_shown);
  // Closing the window ends the open box with cancel; run_program still empties the cookie jar and
  // leaves no box behind.
  QCOMPARE(static_cast<MessageButton>(announcement_answer.load()), MessageButton::cancel);
  QVERIFY(state.market.cookie_jar.empty());
  QVERIFY(worker_box() == nullptr);
  // Dropping the second Ui must leave the shared window shown.
  ui.reset();
  QVERIFY(top_->isVisible());  // the other window is untouched
}

void QtWindowTest::closeDuringACommandEndsIt() {
  static int argc = 1;
  static char name[] = "quillax";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<quillax::platform::Ui> ui = quillax::platform::make_qt_ui(argc, argv);
  MainWindow window(*ui);
  window.create();
  window.show();
  // As in the program, the command runs inside the loop, from a click or a tick.
  std::vector<std::string> failures{"the check never ran"};
  // The zero-delay shot runs once ui->run() is inside its loop. run returns after the check has
  // closed the window, and if the shot never ran, failures keeps its placeholder and the test
  // fails.
  QTimer::singleShot(0, [&] { failures = quillax::testing::check_close_during_a_command(window); });
  ui->run();
  for (const std::string& failure : failures) qWarning("%s", failure.c_str());
  QVERIFY(failures.empty());
  QVERIFY(window.closed());
  ui.reset();
  QVERIFY(top_->isVisible());  // the other window is untouched
}

void QtWindowTest::cleanupTestCase() {
  // The window goes first, then the Ui it was built on.
  window_.reset();
  ui_.reset();
}

QTEST_MAIN(QtWindowTest)
#include "qt_window_test.moc"
