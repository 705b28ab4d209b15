// The real Qt window on an X server (Xvfb, the xcb platform), closed from the desktop while an
// exchange stalls: the window manager's WM_DELETE_WINDOW reaches the window through the X
// server, as the close button's does, not through a call into the toolkit. The program's loop
// must end long before the exchange's time-out, and the marketplace must see nothing after the
// close. A click that comes from the X server meanwhile still waits for the exchange's end. Run
// by cmake/on-xvfb.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "app/startup.h"
#include "form/main_window.h"
#include "market/marketplace.h"
#include "platform/qt/qt_ui.h"
#include "support/test_server.h"
#include "support/x11_protocols.h"

using quillax::Control;
using quillax::MainWindow;
using quillax::testing::CannedResponse;
using quillax::testing::RecordedRequest;
using quillax::testing::TestServer;

namespace {

// Far below the stalled exchange's own time-out (15 s for a POST, 30 s for a GET), far above
// what a close takes: a held close ends only at the time-out.
constexpr qint64 kEndsWithinMs = 5000;

enum class Stall { registration, catalogue_page_2 };

std::string path_of(const RecordedRequest& request) {
  const std::string target = request.target();
  return target.substr(0, target.find('?'));
}

// A marketplace that logs in, lists one supplier and serves a catalogue of three pages, but
// never answers the exchange `stall` names.
CannedResponse answer(const RecordedRequest& request, Stall stall) {
  const std::string path = path_of(request);
  const auto json = [](std::string body) {
    return CannedResponse{200, {{"Content-Type", "application/json"}}, std::move(body)};
  };
  if (path == "/api/plan-market/shop/login") {
    CannedResponse login = json(R"({"msg":{"code":"0","info":"ok"},"data":{"name":"A"}})");
    login.headers.emplace_back("Set-Cookie", "qlx_session=1; Path=/");
    return login;
  }
  if (path == "/api/plan-market/supplier/add") {
    if (stall == Stall::registration) return {.hang = true};
    return json(R"({"msg":{"code":0}})");
  }
  if (path == "/api/qlx/supplier/list") {
    return json(R"({"msg":{"code":0},"data":{"data":[{"name":"s","shop_id":5}]}})");
  }
  if (path == "/api/plan-market/supplier/products") {
    if (stall == Stall::catalogue_page_2 &&
        request.target().find("&page=2&") != std::string::npos) {
      return {.hang = true};
    }
    return json(R"({"data":{"last_page":3,"data":[{"id":7,"title":"a","added":null}]}})");
  }
  return json(R"({"msg":{"code":0}})");
}

bool asked_for(const std::vector<RecordedRequest>& requests, Stall stall) {
  for (const RecordedRequest& request : requests) {
    if (stall == Stall::registration && path_of(request) == "/api/plan-market/supplier/add") {
      return true;
    }
    if (stall == Stall::catalogue_page_2 &&
        request.target().find("&page=2&") != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

Q_DECLARE_METATYPE(Stall)

class QtDesktopCloseTest : public QObject {
  Q_OBJECT

 private slots:
  void closeFromTheDesktopEndsTheProgramDuringAStalledExchange_data();
  void closeFromTheDesktopEndsTheProgramDuringAStalledExchange();
  void clickFromTheDesktopWaitsForTheStalledExchange();
};

void QtDesktopCloseTest::closeFromTheDesktopEndsTheProgramDuringAStalledExchange_data() {
  QTest::addColumn<Stall>("stall");
  QTest::newRow("registration POST after the login") << Stall::registration;
  QTest::newRow("catalogue GET of page 2") << Stall::catalogue_page_2;
}

// The command runs to the stalled exchange (the login's box answered with OK on the way); then
// the desktop closes the window. run_program must return well before the time-out, and no
// request may reach the marketplace after the close.
void QtDesktopCloseTest::closeFromTheDesktopEndsTheProgramDuringAStalledExchange() {
  QFETCH(Stall, stall);
  QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
  TestServer market([stall](const RecordedRequest& request) { return answer(request, stall); });
  const std::string host = "127.0.0.1:" + std::to_string(market.port());
  ::setenv("QUILLAX_MARKET_HOST", host.c_str(), 1);
  ::setenv("QUILLAX_NOTICE_HOST", "127.0.0.1:1", 1);

  _XDisplay* const display = quillax::testing::open_display();
  QVERIFY(display != nullptr);
  constexpr char kDeleteWindow[] = "WM_DELETE_WINDOW";

  static int argc = 1;
  static char name[] = "qt_desktop_close_test";
  static char* argv[] = {name, nullptr};
  const std::unique_ptr<quillax::platform::Ui> ui = quillax::platform::make_qt_ui(argc, argv);
  quillax::ProcessState state;
  quillax::Handlers handlers;
  handlers.button1 = [](MainWindow& made, quillax::ProcessState& s) {
    quillax::login_command(made, s.market);
  };
  handlers.button2 = [](MainWindow& made, quillax::ProcessState& s) {
    quillax::products_command(made, s.market);
  };
  MainWindow* window = nullptr;
  handlers.setup = [&window](MainWindow& made, quillax::ProcessState&) { window = &made; };

  QWidget* top = nullptr;
  std::size_t requests_at_close = 0;
  bool closed_by_desktop = false;
  QElapsedTimer since_close;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (top == nullptr) {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("main_window") && widget->isVisible()) {
          top = widget;
        }
      }
      if (top == nullptr || !QTest::qWaitForWindowExposed(top)) return;
      // Through the button, as a click does.
      const Control command = stall == Stall::registration ? Control::Button1 : Control::Button2;
      auto* button =
          top->findChild<QPushButton*>(QStringLiteral("control_%1").arg(window->id(command)));
      QVERIFY(button != nullptr);
      QTimer::singleShot(0, button, &QPushButton::click);
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      box->button(QMessageBox::Ok)->click();  // 登录成功
      return;
    }
    if (closed_by_desktop || !asked_for(market.requests(), stall)) return;
    QVERIFY(quillax::testing::offers_protocol(display, top->winId(), kDeleteWindow));
    requests_at_close = market.requests().size();
    closed_by_desktop = true;
    since_close.start();
    quillax::testing::send_protocol(display, top->winId(), kDeleteWindow, 0);
  });
  driver.start(20);

  QCOMPARE(quillax::run_program(*ui, state, handlers), 0);
  const qint64 took = since_close.isValid() ? since_close.elapsed() : -1;
  driver.stop();
  quillax::testing::close_display(display);
  QVERIFY2(closed_by_desktop, "the stalled exchange never went out");
  qInfo("the program's loop ended %lld ms after the close", static_cast<long long>(took));
  QVERIFY2(took < kEndsWithinMs, qPrintable(QString::number(took)));
  QTest::qWait(300);  // anything still on its way arrives meanwhile
  const std::vector<RecordedRequest> requests = market.requests();
  QString after;
  for (std::size_t i = requests_at_close; i < requests.size(); ++i) {
    after += QString::fromStdString(requests[i].request_line) + QLatin1Char('\n');
  }
  QVERIFY2(requests.size() == requests_at_close,
           qPrintable(QStringLiteral("sent after the close:\n") + after));
}

// While page 2 stalls, 上架 is clicked through the X server (xdotool's pointer, as a hand's):
// its command runs only once the page has come, and the close then ends the program.
void QtDesktopCloseTest::clickFromTheDesktopWaitsForTheStalledExchange() {
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
  } gate;
  TestServer market([&gate](const RecordedRequest& request) {
    if (request.target().find("&page=2&") != std::string::npos) {
      std::unique_lock lock(gate.mutex);
      gate.opened.wait_for(lock, std::chrono::seconds(20), [&] { return gate.open; });
    }
    return answer(request, Stall::registration);
  });
  const std::string host = "127.0.0.1:" + std::to_string(market.port());
  ::setenv("QUILLAX_MARKET_HOST", host.c_str(), 1);
  ::setenv("QUILLAX_NOTICE_HOST", "127.0.0.1:1", 1);
  _XDisplay* const display = quillax::testing::open_display();
  QVERIFY(display != nullptr);

  static int argc = 1;
  static char name[] = "qt_desktop_close_test";
  static char* argv[] = {name, nullptr};
  const std::unique_ptr<quillax::platform::Ui> ui = quillax::platform::make_qt_ui(argc, argv);
  quillax::ProcessState state;
  quillax::Handlers handlers;
  handlers.button2 = [](MainWindow& made, quillax::ProcessState& s) {
    quillax::products_command(made, s.market);
  };
  bool page_came = false;
  int releases = 0;
  bool early = false;
  handlers.button3 = [&](MainWindow&, quillax::ProcessState&) {
    ++releases;
    early = early || !page_came;
  };
  MainWindow* window = nullptr;
  handlers.setup = [&window](MainWindow& made, quillax::ProcessState&) { window = &made; };

  QWidget* top = nullptr;
  int step = 0;
  int ticks_in_stall = 0;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    const auto button = [&](Control control) {
      return top->findChild<QPushButton*>(QStringLiteral("control_%1").arg(window->id(control)));
    };
    if (top == nullptr) {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("main_window") && widget->isVisible()) {
          top = widget;
        }
      }
      if (top == nullptr || !QTest::qWaitForWindowExposed(top)) return;
      QTimer::singleShot(0, button(Control::Button2), &QPushButton::click);
      return;
    }
    if (step == 0 && asked_for(market.requests(), Stall::catalogue_page_2)) {
      const QPoint centre = button(Control::Button3)->geometry().center();
      const int status = QProcess::execute(
          QStringLiteral("xdotool"),
          {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(top->winId()),
           QString::number(centre.x()), QString::number(centre.y()), QStringLiteral("click"),
           QStringLiteral("1")});
      QCOMPARE(status, 0);
      step = 1;
    } else if (step == 1 && ++ticks_in_stall == 25) {
      // Half a second and more of events handled since the click, and the page still stalls.
      step = 2;
      page_came = true;
      std::lock_guard lock(gate.mutex);
      gate.open = true;
      gate.opened.notify_all();
    } else if (step == 2 && releases > 0) {
      step = 3;
      quillax::testing::send_protocol(display, top->winId(), "WM_DELETE_WINDOW", 0);
    }
  });
  driver.start(20);

  QCOMPARE(quillax::run_program(*ui, state, handlers), 0);
  driver.stop();
  quillax::testing::close_display(display);
  QCOMPARE(step, 3);
  QCOMPARE(releases, 1);
  QVERIFY2(!early, "上架 ran while the page stalled");
}

QTEST_MAIN(QtDesktopCloseTest)
#include "qt_desktop_close_test.moc"
