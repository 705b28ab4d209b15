// The notifier on Linux. Against python3-dbusmock's notification daemon on a private session bus
// the test starts: a timed run against the demo marketplace with every answer failing, then
// healed, makes exactly one failure call and one recovery call; without the service the log says
// so once and the runs go on. The timer's icon on Qt (offscreen): tooltip, menu, a click.
#include <algorithm>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include "app/journal.h"
#include "app/program_handlers.h"
#include "app/timed_alerts.h"
#include "http/encodings.h"
#include "market/market_fixture.h"
#include "platform/files.h"
#include "platform/notifier.h"
#include "platform/qt/qt_ui.h"
#include "support/diagnostic_lines.h"
#include "support/private_bus.h"

namespace quillax::testing {
namespace {

// One Notify call as the mock daemon received it.
struct NotifyCall {
  QString app_name;
  QString icon;
  QString summary;
  QString body;
  int urgency = -1;
  int actions = -1;
};

// The Notify calls the mock has received, in order.
std::vector<NotifyCall> notify_calls() {
  const QDBusMessage reply = QDBusConnection::sessionBus().call(
      QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                     "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock",
                                     "GetMethodCalls")
      << QStringLiteral("Notify"));
  std::vector<NotifyCall> calls;
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
    ADD_FAILURE() << "GetMethodCalls failed: " << reply.errorMessage().toStdString();
    return calls;
  }
  const QDBusArgument list = reply.arguments()[0].value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    qulonglong time = 0;
    QVariantList args;
    list.beginStructure();
    list >> time >> args;
    list.endStructure();
    if (args.size() != 8) {
      ADD_FAILURE() << "Notify with " << args.size() << " arguments";
      continue;
    }
    NotifyCall call;
    call.app_name = args[0].toString();
    call.icon = args[2].toString();
    call.summary = args[3].toString();
    call.body = args[4].toString();
    call.actions = static_cast<int>(qdbus_cast<QStringList>(args[5]).size());
    const QVariantMap hints = qdbus_cast<QVariantMap>(args[6]);
    if (hints.contains("urgency")) call.urgency = hints.value("urgency").toInt();
    calls.push_back(call);
  }
  list.endArray();
  return calls;
}

// The lines the notifier wrote about a notification it could not hand over.
std::size_t notification_lines(const DiagnosticLines& diagnostics) {
  return static_cast<std::size_t>(
      std::count_if(diagnostics.lines.begin(), diagnostics.lines.end(),
                    [](const std::string& line) { return line.starts_with("notification: "); }));
}

class QtNotifierTest : public MarketTest {
 protected:
  PrivateBus bus_{PrivateBus::Kind::session};
};

TEST_F(QtNotifierTest, AFailingTimedUpdateIsToldOnceAndItsRecoveryOnce) {
  int argc = 1;
  char name[] = "qt_notifier_test";
  char* argv[] = {name, nullptr};
  const QApplication app(argc, argv);
  ASSERT_NO_FATAL_FAILURE(bus_.start());
  const ScopedEnv data("XDG_DATA_HOME", (bus_.folder().path() + "/data").toStdString());
  const ScopedEnv state_home("XDG_STATE_HOME", (bus_.folder().path() + "/state").toStdString());
  const DiagnosticLines diagnostics;
  const std::unique_ptr<platform::Notifier> notifier = platform::make_notifier();

  {
    SCOPED_TRACE("a bus without the notification service: said once, and nothing stops");
    platform::Notice notice{"定时更新失败", "x", true};
    EXPECT_FALSE(notifier->notify(notice));
    EXPECT_FALSE(notifier->notify(notice));
    ASSERT_EQ(notification_lines(diagnostics), 1u);
  }

  ASSERT_NO_FATAL_FAILURE(bus_.start_mock("notification_daemon", "org.freedesktop.Notifications"));
  Journal journal(platform::system_files());
  TimedAlerts alerts(*notifier);
  const Handlers handlers = with_timed_alerts(program_handlers(journal), journal, alerts);
  window_.on_event(Control::Timer1, [&] { handlers.timer1(window_, state_); });
  window_.set_text(Control::Edit1, demo::kDemoAccount);
  window_.set_text(Control::Edit2, demo::kDemoPassword);
  handlers.button1(window_, state_);
  ASSERT_FALSE(state_.market.cookie_jar.empty());
  window_.set_text(Control::Edit3, "1");
  handlers.button4(window_, state_);

  market_.set_faults({1.0, 11});
  for (int run = 0; run < 3; ++run) ui_.advance(60000);
  market_.set_faults({});
  for (int run = 0; run < 2; ++run) ui_.advance(60000);

  const std::vector<NotifyCall> calls = notify_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].app_name, QString::fromUtf8("Quillax上架助手"));
  EXPECT_EQ(calls[0].icon, "quillax");
  EXPECT_EQ(calls[0].summary, QString::fromUtf8("定时更新失败"));
  EXPECT_TRUE(calls[0].body.contains(QString::fromUtf8("产品列表读取失败")))
      << calls[0].body.toStdString();
  EXPECT_EQ(calls[0].urgency, 2);  // critical
  EXPECT_EQ(calls[0].actions, 0);  // nothing to click
  EXPECT_EQ(calls[1].summary, QString::fromUtf8("定时更新已恢复"));
  EXPECT_EQ(calls[1].urgency, 1);  // normal
  // The service took them: nothing more was said about notifications.
  EXPECT_EQ(notification_lines(diagnostics), 1u);
}

// With no session bus at all the program goes on and says why, once.
TEST(QtNotifier, NoSessionBus) {
  int argc = 1;
  char name[] = "qt_notifier_test";
  char* argv[] = {name, nullptr};
  const QApplication app(argc, argv);
  const QTemporaryDir folder;
  qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder.path() + "/no-bus").toUtf8());
  const DiagnosticLines diagnostics;
  const std::unique_ptr<platform::Notifier> notifier = platform::make_notifier();
  EXPECT_FALSE(notifier->notify({"定时更新失败", "x", true}));
  EXPECT_FALSE(notifier->notify({"定时更新已恢复", "y", false}));
  ASSERT_EQ(notification_lines(diagnostics), 1u);
  const auto line =
      std::find_if(diagnostics.lines.begin(), diagnostics.lines.end(),
                   [](const std::string& l) { return l.starts_with("notification: "); });
  EXPECT_NE(line->find("no session bus"), std::string::npos) << *line;
}

// The timer's icon on Qt: 按钮4's tooltip, the menu, a click that shows and raises the window,
// and no icon left once it is taken away or the notifier ends.
TEST(QtNotifier, TheTimersIconCarriesTheTooltipAndTheMenu) {
  int argc = 1;
  char name[] = "qt_notifier_test";
  char* argv[] = {name, nullptr};
  const std::unique_ptr<platform::Ui> ui = platform::make_qt_ui(argc, argv);
  MainWindow window(*ui);
  window.create();
  window.show();
  std::unique_ptr<platform::Notifier> notifier = platform::make_notifier();
  std::vector<int> chosen;
  platform::TrayIcon icon{"下次运行：2026-12-13 05:00\r\n上次运行：尚未运行",
                          {"显示窗口", "打开上架记录", "打开日志"},
                          [&chosen](int index) { chosen.push_back(index); }};
  notifier->show_icon(icon);
  auto* tray = qApp->findChild<QSystemTrayIcon*>("timer_icon");
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->toolTip(), QString::fromUtf8("下次运行：2026-12-13 05:00\r\n上次运行：尚未运行"));
  EXPECT_FALSE(tray->icon().isNull());
  ASSERT_NE(tray->contextMenu(), nullptr);
  QStringList texts;
  for (QAction* action : tray->contextMenu()->actions()) texts << action->text();
  EXPECT_EQ(texts, (QStringList{QString::fromUtf8("显示窗口"), QString::fromUtf8("打开上架记录"),
                                QString::fromUtf8("打开日志")}));

  // Brought up to date, not doubled.
  icon.tooltip = "下次运行：2026-12-13 06:00";
  notifier->show_icon(icon);
  EXPECT_EQ(qApp->findChildren<QSystemTrayIcon*>("timer_icon").size(), 1);
  EXPECT_EQ(tray->toolTip(), QString::fromUtf8("下次运行：2026-12-13 06:00"));
  ASSERT_EQ(tray->contextMenu()->actions().size(), 3);

  tray->contextMenu()->actions()[1]->trigger();
  tray->contextMenu()->actions()[2]->trigger();
  EXPECT_EQ(chosen, (std::vector<int>{1, 2}));

  // A click, and the menu's first entry, show the hidden window.
  QWidget* main = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == "main_window") main = widget;
  }
  ASSERT_NE(main, nullptr);
  main->hide();
  emit tray->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(main->isVisible());
  main->hide();
  tray->contextMenu()->actions()[0]->trigger();
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(chosen.size(), 2u);

  notifier->remove_icon();
  EXPECT_EQ(qApp->findChild<QSystemTrayIcon*>("timer_icon"), nullptr);
  notifier->show_icon(icon);
  EXPECT_NE(qApp->findChild<QSystemTrayIcon*>("timer_icon"), nullptr);
  notifier.reset();
  EXPECT_EQ(qApp->findChild<QSystemTrayIcon*>("timer_icon"), nullptr);
}

}  // namespace
}  // namespace quillax::testing
