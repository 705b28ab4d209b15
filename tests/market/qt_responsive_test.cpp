// The real Qt window while an answer stalls, headless: it keeps handling events (a probe's timer
// keeps firing, it repaints), a click on a button and the timer's tick are held until the answer
// has come, and a close (the close box, SIGTERM) ends the command at once with nothing more sent.
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include "form/main_window.h"
#include "market/marketplace.h"
#include "platform/codepage.h"
#include "platform/exchange_wait.h"
#include "platform/qt/qt_ui.h"
#include "support/paint_counter.h"
#include "support/stalling_server.h"

using quillax::Control;
using quillax::MainWindow;
using quillax::testing::StallingServer;

namespace {

constexpr char kTwoProducts[] =
    R"({"data":{"last_page":1,"data":[{"id":7,"title":"a","added":null},)"
    R"({"id":8,"title":"b","added":1}]}})";

// A shown main window over the Qt backend, with 按钮2 loading the catalogue.
struct Shown {
  std::unique_ptr<quillax::platform::Ui> ui;
  std::unique_ptr<MainWindow> window;
  QWidget* top = nullptr;
  quillax::MarketState state;

  Shown() {
    static int argc = 1;
    static char name[] = "qt_responsive_test";
    static char* argv[] = {name, nullptr};
    ui = quillax::platform::make_qt_ui(argc, argv);
    window = std::make_unique<MainWindow>(*ui);
    window->create();
    window->on_event(Control::Button2, [this] { quillax::products_command(*window, state); });
    window->show();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QLatin1String("main_window") && widget->isVisible()) {
        top = widget;
      }
    }
  }

  QPushButton* button(Control c) const {
    return top->findChild<QPushButton*>(QStringLiteral("control_%1").arg(window->id(c)));
  }
};

}  // namespace

class QtResponsiveTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { quillax::platform::set_local_code_page(quillax::platform::kGbkCodePage); }
  void windowLivesAndHoldsCommandsWhileTheAnswerStalls();
  void closeDuringAHugePageEndsTheProgramsLoop();
  void eventsAreHandledWhileAnAnswerIsRead();
  void aLongTextIsShownCutAndReadBackWhole();
  // Last: a termination request leaves its deadline armed for the rest of the process.
  void closeDuringAStalledAnswerEndsTheCommand_data();
  void closeDuringAStalledAnswerEndsTheCommand();
};

void QtResponsiveTest::windowLivesAndHoldsCommandsWhileTheAnswerStalls() {
  StallingServer market(kTwoProducts);
  ::setenv("QUILLAX_MARKET_HOST", market.host().c_str(), 1);
  Shown shown;
  QVERIFY(shown.top != nullptr);
  QVERIFY(QTest::qWaitForWindowExposed(shown.top));
  quillax::testing::PaintCounter paints;
  shown.top->installEventFilter(&paints);

  // 按钮3 and the timer note whether the answer had come when their handlers ran.
  struct Ran {
    int clicks = 0;
    int ticks = 0;
    bool early = false;
  } ran;
  bool answered = false;
  shown.window->on_event(Control::Button3, [&] {
    ++ran.clicks;
    ran.early = ran.early || !answered;
  });
  shown.window->on_event(Control::Timer1, [&] {
    ++ran.ticks;
    ran.early = ran.early || !answered;
    shown.window->set_timer_period(0);
  });

  // The probe: a timer of the test, on the window's thread, during the stall.
  int probes = 0;
  int paints_in_stall = -1;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (market.requests() == 0) return;
    if (++probes == 1) {
      shown.window->set_timer_period(10);  // falls due during the stall
      QTest::mouseClick(shown.button(Control::Button3), Qt::LeftButton);
      paints_in_stall = paints.paints;
      shown.top->update();
    } else if (probes == 20) {
      paints_in_stall = paints.paints - paints_in_stall;
      answered = true;  // the handlers may run from here on
      market.open();
    }
  });
  probe.start(10);
  QTest::mouseClick(shown.button(Control::Button2), Qt::LeftButton);  // runs the whole command
  probe.stop();

  QCOMPARE(market.requests(), std::size_t{2});
  QCOMPARE(shown.window->list_row_count(), 2);
  QVERIFY(probes >= 20);
  QVERIFY2(paints_in_stall > 0, "no repaint while the answer stalled");
  QTRY_COMPARE(ran.clicks, 1);
  QTRY_COMPARE(ran.ticks, 1);
  QVERIFY(!ran.early);
}

void QtResponsiveTest::closeDuringAStalledAnswerEndsTheCommand_data() {
  QTest::addColumn<bool>("by_signal");
  QTest::newRow("close box") << false;
  QTest::newRow("SIGTERM") << true;
}

// The close comes while the first page stalls (for 10 s): the command ends long before, the
// list stays empty, no second request goes out, and the timer's tick held during the stall
// runs no handler after the close.
void QtResponsiveTest::closeDuringAStalledAnswerEndsTheCommand() {
  QFETCH(bool, by_signal);
  StallingServer market(kTwoProducts);
  ::setenv("QUILLAX_MARKET_HOST", market.host().c_str(), 1);
  Shown shown;
  QVERIFY(shown.top != nullptr);
  int ticks = 0;
  shown.window->on_event(Control::Timer1, [&] { ++ticks; });
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (market.requests() == 0) return;
    if (shown.window->timer_period() == 0) {
      shown.window->set_timer_period(5);
      return;  // a tick falls due and is held
    }
    closer.stop();
    if (by_signal) {
      ::raise(SIGTERM);
    } else {
      shown.top->close();
    }
  });
  closer.start(20);
  QElapsedTimer clock;
  // Inside the backend's loop, as the program runs a command (SIGTERM reaches the loop there).
  QTimer::singleShot(0, [&] {
    clock.start();
    QTest::mouseClick(shown.button(Control::Button2), Qt::LeftButton);
  });
  shown.ui->run();
  QVERIFY2(clock.elapsed() < (StallingServer::kStallSeconds - 2) * 1000,
           qPrintable(QString::number(clock.elapsed())));
  QVERIFY(shown.window->closed());
  QCOMPARE(shown.window->timer_period(), 0);
  QTest::qWait(50);
  QCOMPARE(ticks, 0);
  QCOMPARE(market.requests(), std::size_t{1});
  QCOMPARE(shown.window->list_row_count(), 0);
}

// A page of 50 000 products: the close box, clicked while its rows go in, ends the walk at the
// next row and the program's loop with it.
void QtResponsiveTest::closeDuringAHugePageEndsTheProgramsLoop() {
  std::string page = R"({"data":{"last_page":1,"data":[)";
  for (int i = 1; i <= 50000; ++i) {
    if (i > 1) page += ',';
    page += R"({"id":)" + std::to_string(i) + R"(,"title":"p","added":null})";
  }
  page += "]}}";
  StallingServer market(page);
  market.open();
  ::setenv("QUILLAX_MARKET_HOST", market.host().c_str(), 1);
  Shown shown;
  QVERIFY(shown.top != nullptr);
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (shown.window->list_row_count() < 1000) return;
    closer.stop();
    shown.top->close();
  });
  closer.start(5);
  QTimer::singleShot(0, [&] { QTest::mouseClick(shown.button(Control::Button2), Qt::LeftButton); });
  shown.ui->run();
  QVERIFY(shown.window->closed());
  QVERIFY2(shown.window->list_row_count() < 50000,
           qPrintable(QString::number(shown.window->list_row_count())));
  QCOMPARE(market.requests(), std::size_t{2});
}

// The reading of an answer runs beside the window's thread as its exchange does: an event that
// comes meanwhile (here a timer's) is handled before the reading ends. The reading waits for it,
// so on the window's thread it could never see it.
void QtResponsiveTest::eventsAreHandledWhileAnAnswerIsRead() {
  Shown shown;
  std::atomic<bool> handled{false};
  QTimer::singleShot(0, [&] { handled = true; });
  bool seen_while_reading = false;
  quillax::platform::run_aside([&] {
    for (int i = 0; i < 1000 && !handled; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    seen_while_reading = handled;
  });
  QVERIFY(seen_while_reading);
}

// A product title and a supplier name of 5 000 Chinese characters: the list and the drop-down
// are given their first 2 048 characters and "…" to show (the whole would take the toolkit
// seconds and hundreds of MiB to lay out at every paint), while the program reads them back
// whole.
void QtResponsiveTest::aLongTextIsShownCutAndReadBackWhole() {
  std::string title;
  for (int i = 0; i < 5000; ++i) title += "\xD6\xD0";  // 中
  StallingServer market(R"({"data":{"last_page":1,"data":[{"id":7,"title":")" + title +
                        R"(","added":null}]}})");
  market.open();
  ::setenv("QUILLAX_MARKET_HOST", market.host().c_str(), 1);
  Shown shown;
  QVERIFY(shown.top != nullptr);
  QTest::mouseClick(shown.button(Control::Button2), Qt::LeftButton);
  QCOMPARE(shown.window->list_row_count(), 1);
  QCOMPARE(shown.window->list_cell(0, 1), title);
  const QString expected = QString(2048, QChar(0x4E2D)) + QChar(0x2026);
  auto* table = shown.top->findChild<QTableView*>();
  QVERIFY(table != nullptr);
  QCOMPARE(table->model()->index(0, 1).data().toString(), expected);

  shown.window->combo_add(title, 9);
  auto* box = shown.top->findChild<QComboBox*>();
  QVERIFY(box != nullptr);
  QCOMPARE(box->itemText(box->count() - 1), expected);
  QCOMPARE(shown.window->combo_text(box->count() - 1), title);
}

QTEST_MAIN(QtResponsiveTest)
#include "qt_responsive_test.moc"
