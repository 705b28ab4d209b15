// The real Qt window, headless, driven through login, products and release against the demo
// marketplace started in this process.
#include <cstdlib>
#include <memory>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include "app/program_handlers.h"
#include "app/timed_update.h"
#include "demo_market/demo_market.h"
#include "form/main_window.h"
#include "platform/codepage.h"
#include "platform/qt/qt_ui.h"

using quillax::Control;
using quillax::MainWindow;

namespace {

struct SeenBox {
  QString caption;
  QString text;
};

}  // namespace

// The slots share one demo marketplace, one Qt window and one ProcessState made in initTestCase.
// QtTest runs them in the order declared, so closingTheWindowMidTimedRunSendsNothingMore finds the
// window and state left by loginProductsAndRelease.
class QtMarketTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void loginProductsAndRelease();
  void closingTheWindowMidTimedRunSendsNothingMore();
  void cleanupTestCase();

 private:
  // Widgets are found under top_ by the object name "control_<id>", with the id taken from
  // MainWindow; findChild gives null when no child of type T has that name.
  template <typename T>
  T* control(Control c) const {
    return top_->findChild<T*>(QStringLiteral("control_%1").arg(window_->id(c)));
  }
  // Reads List1's model row by row, so the result has one string per row, in model order.
  QStringList column(int column) const {
    const QAbstractItemModel* rows = control<QTableView>(Control::List1)->model();
    QStringList out;
    for (int row = 0; row < rows->rowCount(); ++row) {
      out << rows->index(row, column).data().toString();
    }
    return out;
  }

  std::unique_ptr<quillax::demo::DemoMarket> market_;
  std::unique_ptr<quillax::platform::Ui> ui_;
  std::unique_ptr<MainWindow> window_;
  quillax::ProcessState state_;
  QWidget* top_ = nullptr;
  // Every box the answering timer met, in the order shown; it is never cleared between slots, so
  // later slots index past earlier entries.
  std::vector<SeenBox> seen_;
};

void QtMarketTest::initTestCase() {
  // The marketplace is started first because the three QUILLAX_ variables take its hosts and CA
  // file.
  market_ = std::make_unique<quillax::demo::DemoMarket>();
  quillax::demo::DemoMarket& market = *market_;
  QVERIFY2(market.start(), market.error().c_str());
  ::setenv("QUILLAX_MARKET_HOST", market.market_host().c_str(), 1);
  ::setenv("QUILLAX_NOTICE_HOST", market.notice_host().c_str(), 1);
  ::setenv("QUILLAX_CA_FILE", market.ca_file().c_str(), 1);

  // Static so argc and argv stay valid after initTestCase returns, for as long as the Ui built
  // from them lives.
  static int argc = 1;
  static char name[] = "qt_market_test";
  static char* argv[] = {name, nullptr};
  quillax::platform::set_local_code_page(quillax::platform::kGbkCodePage);
  ui_ = quillax::platform::make_qt_ui(argc, argv);
  window_ = std::make_unique<MainWindow>(*ui_);
  window_->create();
  const quillax::Handlers handlers = quillax::program_handlers();
  // Each command is copied into a lambda that passes the one window and the shared state_, so
  // every click and timer tick works on the same session and cookies.
  const std::pair<Control, quillax::Handlers::Command> bindings[] = {
      {Control::Button1, handlers.button1}, {Control::Button2, handlers.button2},
      {Control::Button3, handlers.button3}, {Control::Button4, handlers.button4},
      {Control::Button5, handlers.button5}, {Control::Timer1, handlers.timer1}};
  for (const auto& [c, command] : bindings) {
    window_->on_event(c, [this, command] { command(*window_, state_); });
  }
  window_->show();
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String("main_window")) top_ = widget;
  }
  QVERIFY(top_ != nullptr);
  QVERIFY(QTest::qWaitForWindowExposed(top_));

  // Every modal message box is noted and answered OK as soon as it shows.
  auto* answer = new QTimer(this);
  // mouseClick runs a handler to its end, and a modal box shows inside it. This 5 ms timer still
  // fires in the box's own loop, so the box is noted and answered before mouseClick returns.
  connect(answer, &QTimer::timeout, this, [this] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    seen_.push_back({box->windowTitle(), box->text()});
    box->button(QMessageBox::Ok)->click();
  });
  answer->start(5);
}

void QtMarketTest::loginProductsAndRelease() {
  QTest::keyClicks(control<QLineEdit>(Control::Edit1), quillax::demo::kDemoAccount);
  QTest::keyClicks(control<QLineEdit>(Control::Edit2), quillax::demo::kDemoPassword);
  QTest::mouseClick(control<QPushButton>(Control::Button1), Qt::LeftButton);

  QCOMPARE(seen_.size(), std::size_t{1});
  QCOMPARE(seen_[0].caption, QStringLiteral("登录成功"));
  QVERIFY(seen_[0].text.startsWith(QStringLiteral("尊敬的晴天号卡您好")));
  auto* suppliers = control<QComboBox>(Control::Combo1);
  QCOMPARE(suppliers->count(), 4);
  QCOMPARE(suppliers->currentText(), QStringLiteral("星河号卡"));

  QTest::mouseClick(control<QPushButton>(Control::Button2), Qt::LeftButton);
  QCOMPARE(control<QTableView>(Control::List1)->model()->rowCount(), 47);
  QCOMPARE(column(0).first(), QStringLiteral("1"));
  QCOMPARE(column(0).last(), QStringLiteral("47"));
  // "null" in column 2 marks a product not yet added: 35 of the 47. The release must send exactly
  // one body for each of them.
  const int pending = static_cast<int>(column(2).count(QStringLiteral("null")));
  QCOMPARE(pending, 35);

  QTest::mouseClick(control<QPushButton>(Control::Button3), Qt::LeftButton);
  QCOMPARE(seen_.size(), std::size_t{2});
  QCOMPARE(seen_[1].caption, QStringLiteral("信息："));
  QCOMPARE(seen_[1].text, QStringLiteral("已全部上架"));
  // After the release no cell may read "null" or be left empty.
  QCOMPARE(column(2).count(QStringLiteral("null")), 0);
  QCOMPARE(column(2).count(QString()), 0);
  QCOMPARE(static_cast<int>(market_->release_bodies().size()), pending);
}

void QtMarketTest::closingTheWindowMidTimedRunSendsNothingMore() {
  // A fresh marketplace: 35 products of 星河号卡 are waiting to be released again.
  market_->reset();
  QTest::mouseClick(control<QPushButton>(Control::Button1), Qt::LeftButton);
  control<QComboBox>(Control::Combo1)->setCurrentIndex(0);
  const char* const products = "/api/plan-market/supplier/products";
  const char* const release = "/api/plan-market/order-page/release";
  QVERIFY(market_->requests_to(products).empty());

  // The seller closes the window once the list is loaded, during the run's 10-second pause.
  std::size_t requests_at_close = 0;
  auto* closer = new QTimer(this);
  // Waits until at least 4 catalogue requests have gone out and all 47 rows are shown. It then
  // notes the request count and closes the window; deleteLater stops any further firing.
  connect(closer, &QTimer::timeout, this, [&, closer] {
    if (market_->requests_to(products).size() < 4 ||
        control<QTableView>(Control::List1)->model()->rowCount() < 47) {
      return;
    }
    requests_at_close = market_->requests().size();
    top_->close();
    closer->deleteLater();
  });
  closer->start(5);
  QElapsedTimer clock;
  clock.start();
  // timed_run blocks here. It must return within 8 s, below its 10-second pause, once the window
  // is closed.
  quillax::timed_run(*window_, state_.market);
  QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
  QVERIFY(window_->closed());
  QCOMPARE(market_->requests().size(), requests_at_close);
  QVERIFY(market_->requests_to(release).empty());
}

void QtMarketTest::cleanupTestCase() {
  // The window was made from *ui_, so it is destroyed before the Ui.
  window_.reset();
  ui_.reset();
  market_.reset();
}

QTEST_MAIN(QtMarketTest)
#include "qt_market_test.moc"
