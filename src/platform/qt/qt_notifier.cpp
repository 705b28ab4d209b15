// The notifier on Linux: notifications through the freedesktop notification service on the
// session bus (QtDBus), the timer's icon through Qt's tray icon where the desktop has a tray.
#include <memory>
#include <string>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVariantMap>
#include <QWidget>

#include "platform/diagnostics.h"
#include "platform/notifier.h"

namespace quillax::platform {
namespace {

// How long the window's thread waits for the service's answer: it answers in milliseconds, but a
// wedged bus must not freeze the window for D-Bus's default 25 s.
constexpr int kNotifyTimeoutMs = 5000;

// The freedesktop urgency levels.
constexpr uchar kUrgencyNormal = 1;
constexpr uchar kUrgencyCritical = 2;

// The program's window, as the window backend names it.
QWidget* main_window() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String("main_window")) return widget;
  }
  return nullptr;
}

void show_and_raise() {
  if (QWidget* window = main_window()) {
    window->showNormal();
    window->raise();
    window->activateWindow();
  }
}

class QtNotifier final : public Notifier {
 public:
  ~QtNotifier() override { remove_icon(); }

  bool notify(const Notice& notice) override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
      tell_once("no session bus (" + bus.lastError().message().toStdString() + ")");
      return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue<uchar>(notice.failure ? kUrgencyCritical : kUrgencyNormal));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quillax"));
    // App name, no notification to replace, the icon the package installs in the theme, the
    // texts, no actions (nothing waits for a click), the hints, the server's own time-out.
    call << QString::fromUtf8("Quillax上架助手") << 0u << QStringLiteral("quillax")
         << QString::fromStdString(notice.summary) << QString::fromStdString(notice.body)
         << QStringList() << hints << -1;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kNotifyTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
      const QDBusError error(reply);
      tell_once("the notification service did not take it (" + error.name().toStdString() + ": " +
                error.message().toStdString() + ")");
      return false;
    }
    told_ = false;
    return true;
  }

  void show_icon(const TrayIcon& icon) override {
    if (!QSystemTrayIcon::isSystemTrayAvailable() && !told_no_tray_) {
      told_no_tray_ = true;
      diagnose(
          "notification area: the desktop has none; the timer's state shows in 按钮4's tooltip");
    }
    if (!tray_) {
      // Parented to the application, so a test finds it by name; the notifier still owns it.
      tray_ = new QSystemTrayIcon(QApplication::windowIcon(), qApp);
      tray_->setObjectName(QStringLiteral("timer_icon"));
      QObject::connect(
          tray_, &QSystemTrayIcon::activated, tray_, [](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
              show_and_raise();
            }
          });
      menu_ = std::make_unique<QMenu>();
      menu_->setObjectName(QStringLiteral("timer_icon_menu"));
      tray_->setContextMenu(menu_.get());
    }
    tray_->setToolTip(QString::fromStdString(icon.tooltip));
    menu_->clear();
    for (std::size_t i = 0; i < icon.menu.size(); ++i) {
      QAction* action = menu_->addAction(QString::fromStdString(icon.menu[i]));
      QObject::connect(action, &QAction::triggered, tray_, [chosen = icon.chosen, i] {
        if (i == 0) {
          show_and_raise();
        } else if (chosen) {
          chosen(static_cast<int>(i));
        }
      });
    }
    tray_->show();
  }

  void remove_icon() override {
    if (!tray_) {
      menu_.reset();
      return;
    }
    tray_->hide();
    delete tray_.data();
    menu_.reset();
  }

 private:
  void tell_once(const std::string& why) {
    if (told_) return;
    told_ = true;
    diagnose("notification: " + why +
             "; timed runs go on, their outcome is in the log and 按钮4's tooltip");
  }

  bool told_ = false;  // a failure to notify was told; cleared when one gets through
  bool told_no_tray_ = false;
  QPointer<QSystemTrayIcon> tray_;  // owned; parented to the application only to be found
  std::unique_ptr<QMenu> menu_;
};

}  // namespace

std::unique_ptr<Notifier> make_notifier() { return std::make_unique<QtNotifier>(); }

}  // namespace quillax::platform
